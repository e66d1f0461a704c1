#pragma once
// Time-resolved LiDAR on the processor: waveforms with their extracted
// returns, or the direct return of each pulse, and the timeline summary.

#include <cstdint>

#include "embree/integrators/backward_renderer.h"
#include "embree/results/lidar_result.h"

namespace tarn::embree {

struct LidarSimulationRequest {
    const float* pulse_origins = nullptr;     // 3 per pulse
    const float* pulse_directions = nullptr;  // 3 per pulse, normalised here
    const double* pulse_times = nullptr;      // one per pulse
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
};

// `origins_length` and `directions_length` are the float counts of the two
// arrays; each must hold three values per pulse.
LidarResult simulate_lidar(const EmbreeSceneManager& scene, const LidarSimulationRequest& request,
                           std::size_t origins_length, std::size_t directions_length, int32_t num_threads,
                           const ProgressCallback& progress);

}  // namespace tarn::embree
