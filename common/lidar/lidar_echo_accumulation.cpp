/*
 * Builds the volume echoes of one beam sample in two passes that share per-bin sums. Each medium
 * segment first adds its extinction and backscatter to the bins; a near-to-far sweep then turns
 * the sums into waveform values. All segments must be in before the sweep, because a bin's
 * attenuation depends on every nearer bin.
 */
#include "common/lidar/lidar_echo_accumulation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/scene/table_entry.h"

namespace tarn::lidar {
void accumulate_lidar_medium_segment(const LidarWaveformGrid& grid, float a, float b, const int32_t* active_media,
                                     int32_t active_count, const float* sigma, const float* beta, int32_t media_count,
                                     float* extinction, float* backscatter) noexcept {
    if (!(a < b) || active_count < 1) return;
    // Half-open, so touching segments never count a bin twice: with min_range 0 and 1 m bins, 0.5
    // to 2.5 covers bins 0 and 1, leaving bin 2 to the next segment.
    const LidarBinSpan span = lidar_bins_with_centres_in(grid, a, b);
    const std::size_t wl = static_cast<std::size_t>(grid.num_wavelengths);
    for (int32_t i = 0; i < active_count; ++i) {
        const int32_t m = active_media[i];
        if (!table_has_entry(m, media_count)) continue;
        const float s = sigma[m];
        // Also skips NaN, which would spoil the depth of every farther bin.
        if (!(s > 0.0f)) continue;
        const float* bm = beta + static_cast<std::size_t>(m) * wl;
        for (int32_t k = span.first; k <= span.last; ++k) {
            extinction[k] += s;
            float* bk = backscatter + static_cast<std::size_t>(k) * wl;
            for (std::size_t w = 0; w < wl; ++w) bk[w] += bm[w];
        }
    }
}

void add_lidar_volume_echoes(const LidarWaveformGrid& grid, const float* extinction, const float* backscatter,
                             float sample_weight, float pulse_energy, float sensor_area, float* waveform) noexcept {
    const float dr = grid.range_resolution;
    const std::size_t wl = static_cast<std::size_t>(grid.num_wavelengths);
    float tau = 0.0f;
    for (int32_t j = 0; j < grid.num_bins; ++j) {
        const float e = extinction[j];
        // Depth in front of this bin; with dr 1 and extinction 0.2 throughout, bin 1 gets exp(-2 *
        // (0.1 + 0.2)).
        const float tau_before = tau;
        tau += dr * e;
        if (!(e > 0.0f)) continue;
        const float r = std::max(1e-6f, lidar_bin_centre(grid, j));
        const float y =
            sample_weight * pulse_energy * sensor_area * dr * std::exp(-2.0f * (0.5f * e * dr + tau_before)) / (r * r);
        if (!(y > 0.0f)) continue;
        const float* bj = backscatter + static_cast<std::size_t>(j) * wl;
        float* wj = waveform + static_cast<std::size_t>(j) * wl;
        for (std::size_t w = 0; w < wl; ++w) {
            const float v = bj[w] * y;
            if (v > 0.0f) wj[w] += v;
        }
    }
}

}  // namespace tarn::lidar
