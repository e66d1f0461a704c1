#pragma once
// The range axis of LiDAR waveforms: bins of one width from the start of the
// range window, each resolved over a number of spectral bands.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::lidar {

struct LidarWaveformGrid {
    float min_range = 0.0f;
    float max_range = 0.0f;
    float range_resolution = 0.0f;
    int32_t num_bins = 0;  // trunc((max_range - min_range) / range_resolution) + 1
    int32_t num_wavelengths = 0;
};

// Checks the window and band count and derives the bin count. Throws
// std::invalid_argument for non-finite ranges, a resolution that is not
// positive, max_range <= min_range or fewer than one band, and
// std::overflow_error when the bin count exceeds 32-bit indexing.
LidarWaveformGrid compile_lidar_waveform_grid(float min_range, float max_range, float range_resolution,
                                              int32_t num_wavelengths);

// Floats of the waveforms of `num_pulses` pulses. Throws std::invalid_argument
// for a negative pulse count and std::overflow_error beyond 32-bit indexing.
int64_t lidar_waveform_length(const LidarWaveformGrid& grid, int32_t num_pulses);

// Centre of bin k.
TARN_HOST_DEVICE inline float lidar_bin_centre(const LidarWaveformGrid& grid, int32_t k) noexcept {
    return (static_cast<float>(k) + 0.5f) * grid.range_resolution + grid.min_range;
}

}  // namespace tarn::lidar
