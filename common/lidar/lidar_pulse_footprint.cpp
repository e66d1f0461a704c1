/*
 * Lays an (n + 1) by (n + 1) grid over the square from -1 to 1, keeps the points inside the unit
 * disk and divides their Gaussian weights by the sum of the kept ones. Direct mode, a negative n
 * and a grid whose points all miss the disk share one fallback: a sample on the axis with weight
 * 1.
 */
#include "common/lidar/lidar_pulse_footprint.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tarn::lidar::lidar_pulse {
namespace {

LidarPulseFootprint centre_sample() {
    LidarPulseFootprint f;
    f.offsets = {0.0f, 0.0f};
    f.weights = {1.0f};
    return f;
}

}  // namespace

LidarPulseFootprint compile(int32_t n, bool direct) {
    if (direct || n < 0) return centre_sample();
    // A grid of no step would place its one point at 0 / 0.
    if (n == 0)
        throw std::invalid_argument("LiDAR beam_samples_per_dim must not be 0 (a negative value takes the centre "
                                    "sample alone)");
    if (n > kMaxLidarBeamSamplesPerDim)
        throw std::overflow_error("LiDAR beam_samples_per_dim exceeds " + std::to_string(kMaxLidarBeamSamplesPerDim));

    LidarPulseFootprint f;
    float sum = 0.0f;
    const float nf = static_cast<float>(n);
    for (int32_t i = 0; i <= n; ++i) {
        // Maps 0 .. n evenly to -1 .. 1. For n = 2 the values are -1, 0 and 1, and 5 of 9 points
        // stay; for n = 1 there are only corners, at r2 = 2.
        const float v = static_cast<float>(2 * i) / nf - 1.0f;
        for (int32_t j = 0; j <= n; ++j) {
            const float u = static_cast<float>(2 * j) / nf - 1.0f;
            const float r2 = u * u + v * v;
            if (r2 > 1.0001f) continue;  // the tolerance keeps the axis end points of even grids
            const float w = std::exp(r2 * -0.5f / 0.50016385f);
            f.offsets.push_back(u);
            f.offsets.push_back(v);
            f.weights.push_back(w);
            sum += w;
        }
    }
    if (f.weights.empty()) return centre_sample();
    for (float& w : f.weights) w /= sum;
    return f;
}

}  // namespace tarn::lidar::lidar_pulse
