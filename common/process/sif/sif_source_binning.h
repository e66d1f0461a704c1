#pragma once
// Where a SIF source sample falls within its instance: the bin of each
// coordinate on the instance's grid, and the orientation bin of its normal.
// Single precision throughout, with float bin edges and angles that every
// backend rounds alike, so that every backend puts a sample on an edge into
// the same bin. Host and device alike.

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <cfloat>

#include "common/device/host_device.h"
#include "common/device/reproducible_math.h"

namespace tarn::backend {
namespace sif_binning_detail {

// pi / 2 and 2 pi rounded to single precision.
inline constexpr float kHalfPi = 1.5707964f;
inline constexpr float kTwoPi = 6.2831855f;

TARN_HOST_DEVICE inline float edge(int64_t j, float d, int32_t n) {
    return static_cast<float>(j) * d / static_cast<float>(n);
}

// Truncated toward zero; float products of a bin count reach 2^31, so the
// cast goes through 64 bits.
TARN_HOST_DEVICE inline int64_t truncated(float x) { return static_cast<int64_t>(x); }

}  // namespace sif_binning_detail

// The bin of `coordinate` among `n` equal bins over [lo, hi]: edges are
// e(j) = (j * d) / n with d = hi - lo, and a coordinate on an inner edge e(k)
// is in bin k. A coordinate up to 2^-20 * d outside the range is clamped into
// the first or last bin. -1 when the coordinate is farther out, not finite,
// or the axis is degenerate (n < 1, d not a positive normal finite float).
TARN_HOST_DEVICE inline int32_t sif_axis_bin(float coordinate, float lo, float hi, int32_t n) {
    using namespace sif_binning_detail;
    if (n <= 0) return -1;
    const float d = hi - lo;
    const float r = coordinate - lo;
    if (!(d >= FLT_MIN) || d > FLT_MAX) return -1;  // also NaN
    if (!(fabsf(r) <= FLT_MAX)) return -1;
    const float tolerance = 0x1p-20f * d;
    if (r < -tolerance || r > d + tolerance) return -1;
    const float g = r < 0.0f ? 0.0f : std::min(d, r);
    const int64_t k = truncated(g / d * static_cast<float>(n));
    int64_t bin;
    if (k < n) {
        if (k > 0 && edge(k, d, n) > g)
            bin = k - 1;
        else if (k < n - 1 && g == edge(k + 1, d, n))
            bin = k + 1;
        else
            bin = k;
    } else {
        bin = n > 1 && edge(n - 1, d, n) > g ? n - 2 : n - 1;
    }
    return static_cast<int32_t>(std::max<int64_t>(bin, 0));
}

// The orientation bin t * phi_bins + p of a normal: folded into the upper
// hemisphere (z >= 0), t from the polar angle over [0, pi/2], p from the
// azimuth over [0, 2 pi). -1 when the normal has no length.
TARN_HOST_DEVICE inline int64_t sif_orientation_bin(float nx, float ny, float nz, int32_t theta_bins,
                                                    int32_t phi_bins) {
    using namespace sif_binning_detail;
    const float length = sqrtf((nx * nx + ny * ny) + nz * nz);
    if (!(length > 0.0f)) return -1;
    float x = nx / length, y = ny / length, z = nz / length;
    if (z < 0.0f) {
        x = -x;
        y = -y;
        z = -z;
    }
    const float theta = reproducible_acosf(std::min(z, 1.0f));
    const int64_t t = std::min<int64_t>(truncated(theta / kHalfPi * static_cast<float>(theta_bins)), theta_bins - 1);
    float phi = reproducible_atan2f(y, x);
    if (phi < 0.0f) phi += kTwoPi;
    const int64_t p = std::min<int64_t>(truncated(phi / kTwoPi * static_cast<float>(phi_bins)), phi_bins - 1);
    return t * phi_bins + p;
}

}  // namespace tarn::backend
