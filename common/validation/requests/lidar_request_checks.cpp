#include "common/validation/requests/lidar_request_checks.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#include "common/geometry/constants.h"
#include "common/lidar/lidar_return_timeline.h"
#include "common/validation/band_count.h"
#include "common/validation/requests/flat_triples_advice.h"
#include "common/validation/value_rules.h"

namespace tarn::validation {
namespace {

// An (n, 3) array of one pulse per row is refused with how to flatten it.
void require_one_dimensional(const requests::FloatArray& a, const char* name) {
    if (a.ndim != 1)
        throw std::domain_error("array has incorrect number of dimensions: " + std::to_string(a.ndim) +
                                "; expected 1" + flat_directions_advice(a, name));
}

}  // namespace

void check_lidar_arrays(const requests::LidarRequest& r) {
    require_one_dimensional(r.pulse_origins, "pulse_origins");
    require_one_dimensional(r.pulse_directions, "pulse_directions");
    if (r.pulse_times.ndim != 1 || r.pulse_times.size != r.num_pulses)
        throw std::invalid_argument("pulse_times must have num_pulses values");
}

void check_lidar_timeline(const requests::LidarRequest& r) {
    if (r.pulse_times.data == nullptr) throw std::invalid_argument("Embree LiDAR requires a pulse timeline");
    lidar::check_lidar_pulse_timeline(r.pulse_times.data, r.num_pulses);
}

void check_lidar_request(const requests::LidarRequest& r, int32_t scene_bands) {
    if (!r.direct_mode) backend::require_bands_within_scene("num_wavelengths", r.num_wavelengths, scene_bands);
    const auto values = 3 * static_cast<std::size_t>(r.num_pulses);
    if (static_cast<std::size_t>(r.pulse_origins.size) < values)
        throw std::invalid_argument("pulse_origins must hold three values per pulse");
    backend::require_world_coordinates("pulse_origins", r.pulse_origins.data, values);
    // A beam wider than a hemisphere has no footprint (tan of the half angle).
    if (!(r.beam_half_angle_rad >= 0.0f && r.beam_half_angle_rad < kHalfPi))
        throw std::invalid_argument("beam_half_angle_rad must be at least 0 and below pi/2");
    backend::require_in_range("pulse_energy", r.pulse_energy, 0.0, backend::kNoUpperBound);
    backend::require_in_range("sensor_area", r.sensor_area, 0.0, backend::kNoUpperBound);
    backend::require_in_range("peak_threshold", r.peak_threshold, 0.0, backend::kNoUpperBound);
    // A waveform keeps no return when none may be kept per pulse.
}

}  // namespace tarn::validation
