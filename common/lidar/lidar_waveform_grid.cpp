/*
 * Validates a LiDAR range window, derives its bin count and sizes waveform buffers as bins times
 * bands times pulses, refusing counts beyond device indexing before a cast or product could
 * overflow.
 */
#include "common/lidar/lidar_waveform_grid.h"

#include <cmath>
#include <stdexcept>

#include "common/validation/device_indexing.h"

namespace tarn::lidar {

LidarWaveformGrid compile_lidar_waveform_grid(float min_range, float max_range, float range_resolution,
                                              int32_t num_wavelengths) {
    if (!std::isfinite(min_range) || !std::isfinite(max_range))
        throw std::invalid_argument("LiDAR min_range and max_range must be finite");
    if (!std::isfinite(range_resolution) || !(range_resolution > 0.0f))
        throw std::invalid_argument("LiDAR range_resolution must be finite and positive");
    if (!(max_range > min_range)) throw std::invalid_argument("LiDAR max_range must exceed min_range");
    if (num_wavelengths < 1) throw std::invalid_argument("LiDAR num_wavelengths must be at least 1");
    const float span = (max_range - min_range) / range_resolution;
    // Tested before the cast to int32_t, which is undefined out of range; the negated form also
    // refuses a span that overflowed to infinity.
    if (!(span < static_cast<float>(kMaxDeviceIndexedCount) - 128.0f))
        throw std::overflow_error("LiDAR range bin count exceeds native device indexing");
    LidarWaveformGrid g;
    g.min_range = min_range;
    g.max_range = max_range;
    g.range_resolution = range_resolution;
    // A window of 0 to 10 at 0.5 gives a span of 20 and 21 bins, and so does 0 to 10.2, whose span
    // is about 20.4.
    g.num_bins = static_cast<int32_t>(span) + 1;
    g.num_wavelengths = num_wavelengths;
    return g;
}

int64_t lidar_waveform_length(const LidarWaveformGrid& grid, int32_t num_pulses) {
    if (num_pulses < 0) throw std::invalid_argument("LiDAR pulse count must be non-negative");
    const uint64_t per_pulse = static_cast<uint64_t>(grid.num_bins) * static_cast<uint64_t>(grid.num_wavelengths);
    // Dividing the limit avoids a product that could wrap; a grid without bins skips the division
    // and has length 0.
    if (per_pulse != 0 && static_cast<uint64_t>(num_pulses) > kMaxDeviceIndexedCount / per_pulse)
        throw std::overflow_error("LiDAR waveform length exceeds native device indexing");
    return static_cast<int64_t>(per_pulse * static_cast<uint64_t>(num_pulses));
}

}  // namespace tarn::lidar
