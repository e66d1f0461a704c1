#include "common/lidar/lidar_echo_accumulation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tarn::lidar {
namespace {

// ceil of a bin coordinate, clamped to [lo, hi] before conversion.
int32_t clamped_ceil(float x, int32_t lo, int32_t hi) noexcept {
    const float c = std::ceil(x);
    if (!(c > static_cast<float>(lo))) return lo;  // NaN too
    if (!(c < static_cast<float>(hi))) return hi;
    return static_cast<int32_t>(c);
}

}  // namespace

LidarBinSpan lidar_bins_with_centres_in(const LidarWaveformGrid& grid, float a, float b) noexcept {
    LidarBinSpan s;
    if (!(a < b) || grid.num_bins < 1) return s;
    const float dr = grid.range_resolution;
    s.first = clamped_ceil((a - grid.min_range) / dr - 0.5f, 0, grid.num_bins);
    s.last = clamped_ceil((b - grid.min_range) / dr - 0.5f, 0, grid.num_bins) - 1;
    return s;
}

void accumulate_lidar_medium_segment(const LidarWaveformGrid& grid, float a, float b, const int32_t* active_media,
                                     int32_t active_count, const float* sigma, const float* beta, int32_t media_count,
                                     float* extinction, float* backscatter) noexcept {
    if (!(a < b) || active_count < 1) return;
    const LidarBinSpan span = lidar_bins_with_centres_in(grid, a, b);
    const std::size_t wl = static_cast<std::size_t>(grid.num_wavelengths);
    for (int32_t i = 0; i < active_count; ++i) {
        const int32_t m = active_media[i];
        if (m < 0 || m >= media_count) continue;
        const float s = sigma[m];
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

float lidar_leaf_backscatter_ratio(int32_t leaf_angle_type, float mu) noexcept {
    const float m = std::min(std::fabs(mu), 1.0f);
    const float mu2 = m * m;
    switch (leaf_angle_type) {
        case 0: return 0.33333334f;
        case 1: return 0.125f + 0.625f * mu2;
        case 2: return 0.375f - 0.125f * mu2;
        case 3:
        case 4:
        case 5: return 0.25f + 0.25f * mu2;
        default: return std::numeric_limits<float>::quiet_NaN();
    }
}

}  // namespace tarn::lidar
