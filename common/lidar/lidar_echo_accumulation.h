#pragma once
// Building blocks of a raw LiDAR waveform (before the receiver response): the
// bins a medium segment covers, the bin and attenuation of a surface echo and
// the single-scattering echoes of the media along one beam sample.
//
// The echo of a monostatic pulse crosses the same extinction out and back, so
// every echo is attenuated by exp(-2 tau), tau being the optical depth from
// the window start to the echo (half of the echo's own bin included).
//
// Per beam sample the tracer keeps, zeroed at its start:
//   extinction[k]                      summed extinction of the active media over bin k, per metre
//   backscatter[k * num_wavelengths + w]  summed volume backscatter coefficient over bin k, band w

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/lidar/lidar_waveform_grid.h"

namespace tarn::lidar {

struct LidarBinSpan {
    int32_t first = 0;
    int32_t last = -1;  // empty when last < first
};

namespace echo_detail {

// ceil of a bin coordinate, clamped to [lo, hi] before conversion.
TARN_HOST_DEVICE inline int32_t clamped_ceil(float x, int32_t lo, int32_t hi) noexcept {
    const float c = std::ceil(x);
    if (!(c > static_cast<float>(lo))) return lo;  // NaN too
    if (!(c < static_cast<float>(hi))) return hi;
    return static_cast<int32_t>(c);
}

}  // namespace echo_detail

// The bins whose centres lie in [a, b): a bin counts whole whenever its
// centre lies in the segment.
TARN_HOST_DEVICE inline LidarBinSpan lidar_bins_with_centres_in(const LidarWaveformGrid& grid, float a,
                                                                float b) noexcept {
    LidarBinSpan s;
    if (!(a < b) || grid.num_bins < 1) return s;
    const float dr = grid.range_resolution;
    s.first = echo_detail::clamped_ceil((a - grid.min_range) / dr - 0.5f, 0, grid.num_bins);
    s.last = echo_detail::clamped_ceil((b - grid.min_range) / dr - 0.5f, 0, grid.num_bins) - 1;
    return s;
}

// Adds every active medium's extinction and backscatter to the bins of the
// segment [a, b], when a < b. sigma[m] is medium m's extinction along the
// sample, beta[m * num_wavelengths + w] its backscatter coefficient in band w
// (m < media_count); media without extinction, or unknown, add nothing.
void accumulate_lidar_medium_segment(const LidarWaveformGrid& grid, float a, float b, const int32_t* active_media,
                                     int32_t active_count, const float* sigma, const float* beta, int32_t media_count,
                                     float* extinction, float* backscatter) noexcept;

// Bin of a surface echo at range r; -1 when r lies outside the window or its
// bin past the last.
TARN_HOST_DEVICE inline int32_t lidar_surface_echo_bin(const LidarWaveformGrid& grid, float r) noexcept {
    if (!(r >= grid.min_range) || !(r <= grid.max_range)) return -1;
    const float e = std::trunc((r - grid.min_range) / grid.range_resolution);
    if (!(e < static_cast<float>(grid.num_bins))) return -1;
    return static_cast<int32_t>(e);
}

// exp(-2 max(0, tau)) with tau = sum_{k<bin} extinction[k] dr + 0.5 extinction[bin] dr,
// summed in bin order.
TARN_HOST_DEVICE inline float lidar_round_trip_transmittance(const float* extinction, int32_t bin,
                                                               float range_resolution) noexcept {
    float tau = 0.0f;
    for (int32_t k = 0; k < bin; ++k) tau += extinction[k] * range_resolution;
    tau += 0.5f * extinction[bin] * range_resolution;
    return std::exp(-2.0f * std::max(0.0f, tau));
}

// Adds the volume echo of every bin with extinction to `waveform` (num_bins x
// num_wavelengths): backscatter x sample_weight x pulse_energy x sensor_area
// x dr x exp(-2 (0.5 extinction[j] dr + tau_j)) / r_j^2, r_j the bin centre
// (at least 1e-6), only where that value is positive.
void add_lidar_volume_echoes(const LidarWaveformGrid& grid, const float* extinction, const float* backscatter,
                             float sample_weight, float pulse_energy, float sensor_area, float* waveform) noexcept;

// Reflected energy of a Lambertian-type echo at range r seen under `cosine`
// (the cosine between the reversed pulse direction and the surface normal);
// 0 when the cosine is not positive.
TARN_HOST_DEVICE inline float lidar_direct_intensity(float rho, float cosine, float pulse_energy, float sensor_area,
                                                     float r) noexcept {
    if (!(cosine > 0.0f)) return 0.0f;
    return rho * kInvPi * cosine * pulse_energy * sensor_area / (r * r);
}

// Leaf projection ratio toward the backscatter direction for a leaf angle
// distribution (0 spherical, 1 planophile, 2 erectophile, 3 plagiophile,
// 4 extremophile, 5 uniform), mu the vertical cosine of the sample; NaN for
// an unknown distribution.
TARN_HOST_DEVICE inline float lidar_leaf_backscatter_ratio(int32_t leaf_angle_type, float mu) noexcept {
    const float a = std::fabs(mu);
    const float m = 1.0f < a ? 1.0f : a;  // a NaN stays NaN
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
