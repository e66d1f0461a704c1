#pragma once
// A time-resolved LiDAR run (simulate_lidar_cpu and its GPU forms):
// waveforms with their extracted returns, or the direct return of each
// pulse.

#include <cstdint>

#include "common/requests/array_view.h"

namespace tarn::requests {

struct LidarRequest {
    FloatArray pulse_origins;     // 3 per pulse
    FloatArray pulse_directions;  // 3 per pulse, normalised by the run
    DoubleArray pulse_times;      // one emission time per pulse, seconds
    int32_t num_pulses = 0;
    float beam_half_angle_rad = 0.0005f;
    int32_t beam_samples_per_dim = 10;
    float pulse_energy = 1.0f;
    float sensor_area = 0.1f;
    float range_resolution = 0.15f;
    float min_range = 0.0f;
    float max_range = 100.0f;
    int32_t num_wavelengths = 1;
    float pulse_fwhm_ns = 4.0f;
    float peak_threshold = 1e-8f;
    int32_t max_returns_per_pulse = 5;
    bool direct_mode = false;
    int32_t num_threads = 0;  // all hardware threads when not positive
};

}  // namespace tarn::requests
