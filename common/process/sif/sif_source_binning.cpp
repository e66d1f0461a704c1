/*
 * Finds the bin of a coordinate along an axis and of a normal over the hemisphere. Both functions
 * return -1 for input they cannot place, so a result must be tested before it is used as an index.
 */
#include "common/process/sif/sif_source_binning.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tarn::backend {
namespace {

// pi / 2 and 2 pi rounded to single precision.
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

// Offset of edge j from the low end; for d = 1 and n = 4, edge 1 is 0.25.
float edge(int64_t j, float d, int32_t n) { return static_cast<float>(j) * d / static_cast<float>(n); }

// Truncated toward zero; float products of a bin count reach 2^31, so the
// cast goes through 64 bits.
int64_t truncated(float x) { return static_cast<int64_t>(x); }

}  // namespace

int32_t sif_axis_bin(float coordinate, float lo, float hi, int32_t n) {
    if (n <= 0) return -1;
    const float d = hi - lo;
    const float r = coordinate - lo;
    if (!(d >= FLT_MIN) || d > FLT_MAX) return -1;  // also NaN
    // Written as a negated comparison so that a NaN offset is refused along with an infinite one.
    if (!(std::fabs(r) <= FLT_MAX)) return -1;
    const float tolerance = 0x1p-20f * d;
    if (r < -tolerance || r > d + tolerance) return -1;
    // Coordinates within the tolerance outside the range are pulled onto its ends and land in the
    // first or last bin.
    const float g = r < 0.0f ? 0.0f : std::min(d, r);
    const int64_t k = truncated(g / d * static_cast<float>(n));
    int64_t bin;
    // Rounding in the division can put k one bin off, so it is compared with the computed edges; a
    // coordinate exactly on an edge goes to the upper bin.
    if (k < n) {
        if (k > 0 && edge(k, d, n) > g)
            bin = k - 1;
        else if (k < n - 1 && g == edge(k + 1, d, n))
            bin = k + 1;
        else
            bin = k;
    } else {
        // Reached at the top end: g = d = 1 with n = 4 gives k = 4, which becomes bin 3.
        bin = n > 1 && edge(n - 1, d, n) > g ? n - 2 : n - 1;
    }
    return static_cast<int32_t>(std::max<int64_t>(bin, 0));
}

int64_t sif_orientation_bin(float nx, float ny, float nz, int32_t theta_bins, int32_t phi_bins) {
    const float length = std::sqrt((nx * nx + ny * ny) + nz * nz);
    if (!(length > 0.0f)) return -1;
    float x = nx / length, y = ny / length, z = nz / length;
    // A downward normal is replaced by its opposite, keeping theta within [0, pi / 2].
    if (z < 0.0f) {
        x = -x;
        y = -y;
        z = -z;
    }
    const float theta = std::acos(std::min(z, 1.0f));
    // A horizontal normal gives a ratio of 1 and would land one past the last bin without the cap.
    const int64_t t = std::min<int64_t>(truncated(theta / kHalfPi * static_cast<float>(theta_bins)), theta_bins - 1);
    float phi = std::atan2(y, x);
    if (phi < 0.0f) phi += kTwoPi;
    // A tiny negative phi can round to a full turn after the shift, hence the same cap.
    const int64_t p = std::min<int64_t>(truncated(phi / kTwoPi * static_cast<float>(phi_bins)), phi_bins - 1);
    return t * phi_bins + p;
}

}  // namespace tarn::backend
