#pragma once
// The Python arguments of the LiDAR simulation function as a request struct
// (common/requests/lidar_request.h), and its result as the dictionary the
// function returns, the same in every module.

#include <pybind11/numpy.h>

#include "common/lidar/lidar_result.h"
#include "common/requests/lidar_request.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/requests/array_views.h"

namespace tarn::bindings {

struct LidarArguments {
    F32ArrayC pulse_origins, pulse_directions;
    F64ArrayC pulse_times;
    requests::LidarRequest request;
};

// The arrays are held here and viewed by the request; the scalars are the
// request's fields, in the function's argument order.
inline LidarArguments convert_lidar_arguments(const F32ArrayC& origins, const F32ArrayC& directions,
                                              const F64ArrayC& times, int32_t num_pulses, float beam_half_angle_rad,
                                              int32_t beam_samples_per_dim, float pulse_energy, float sensor_area,
                                              float range_resolution, float min_range, float max_range,
                                              int32_t num_wavelengths, float pulse_fwhm_ns, float peak_threshold,
                                              int32_t max_returns_per_pulse, bool direct_mode) {
    LidarArguments out;
    out.pulse_origins = origins;
    out.pulse_directions = directions;
    out.pulse_times = times;
    requests::LidarRequest& r = out.request;
    r.pulse_origins = array_view(out.pulse_origins);
    r.pulse_directions = array_view(out.pulse_directions);
    r.pulse_times = array_view(out.pulse_times);
    r.num_pulses = num_pulses;
    r.beam_half_angle_rad = beam_half_angle_rad;
    r.beam_samples_per_dim = beam_samples_per_dim;
    r.pulse_energy = pulse_energy;
    r.sensor_area = sensor_area;
    r.range_resolution = range_resolution;
    r.min_range = min_range;
    r.max_range = max_range;
    r.num_wavelengths = num_wavelengths;
    r.pulse_fwhm_ns = pulse_fwhm_ns;
    r.peak_threshold = peak_threshold;
    r.max_returns_per_pulse = max_returns_per_pulse;
    r.direct_mode = direct_mode;
    return out;
}

// "waveform" (num_pulses, num_bins, num_wavelengths), zero in direct mode;
// "points" (num_returns, 8), (0, 8) without returns; "num_bins",
// "num_returns", "_transient_timeline" and "_execution".
pybind11::dict lidar_result_dict(const lidar::LidarResult& result, int32_t num_pulses, int32_t num_wavelengths);

}  // namespace tarn::bindings
