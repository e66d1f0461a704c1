#pragma once
// One turbid sampling candidate from its index alone: a scrambled Sobol point
// in the owner's world bounds, kept when it lies inside the owner's closed
// boundary, with a leaf normal drawn from the owner's leaf angle
// distribution. Integer and float arithmetic and the sampler's own
// trigonometry only, no allocation and no exceptions, so that device kernels
// compute the same records bit for bit.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/device/reproducible_math.h"
#include "common/geometry/constants.h"
#include "common/turbid/sampling/closed_boundary_hierarchy.h"
#include "common/turbid/sampling/closed_boundary_point_test.h"
#include "common/turbid/sampling/turbid_sampling_candidate.h"
#include "common/turbid/sampling/turbid_sampling_geometry.h"
#include "common/turbid/sampling/turbid_sampling_hash.h"
#include "common/turbid/sampling/turbid_sampling_trig.h"

namespace tarn::turbid::sampling_detail {

// What the kernel reads of a prepared owner.
struct TurbidCandidateOwnerView {
    uint32_t stream_key = 0;
    TurbidSamplingFloat3 bounds_min;  // declared world bounds
    TurbidSamplingFloat3 bounds_max;
    const TurbidSamplingFloat4* corners = nullptr;  // three per triangle
    uint64_t triangle_count = 0;
    int orientation = 1;
    uint8_t leaf_angle_distribution = 0;
    // Over the corners, where the processor has one: the same decisions as
    // the linear test, in log(triangles).
    const ClosedBoundaryHierarchy* boundary = nullptr;
};

enum TurbidLeafAngleDistribution : uint8_t {
    kSpherical = 0,
    kPlanophile = 1,
    kErectophile = 2,
    kPlagiophile = 3,
    kExtremophile = 4,
    kUniform = 5,
};

// Direction numbers of Sobol dimensions 0, 1, 2, 3 and 5 (dimension 4 is not
// drawn).
TARN_HOST_DEVICE constexpr std::array<uint32_t, 32> sobol_direction_numbers(int dimension) {
    std::array<uint32_t, 32> v{};
    switch (dimension) {
        case 0:
            for (int k = 0; k < 32; ++k) v[k] = 0x80000000u >> k;
            break;
        case 1:
            v[0] = 0x80000000u;
            for (int k = 1; k < 32; ++k) v[k] = v[k - 1] ^ (v[k - 1] >> 1);
            break;
        case 2:
            v[0] = 0x80000000u, v[1] = 0xC0000000u;
            for (int k = 2; k < 32; ++k) v[k] = v[k - 1] ^ v[k - 2] ^ (v[k - 2] >> 2);
            break;
        case 3:
            v[0] = 0x80000000u, v[1] = 0xC0000000u, v[2] = 0x20000000u;
            for (int k = 3; k < 32; ++k) v[k] = v[k - 2] ^ v[k - 3] ^ (v[k - 3] >> 3);
            break;
        case 5:
            v[0] = 0x80000000u, v[1] = 0x40000000u, v[2] = 0x60000000u, v[3] = 0x30000000u;
            for (int k = 4; k < 32; ++k) v[k] = v[k - 3] ^ v[k - 4] ^ (v[k - 4] >> 4);
            break;
        default:
            break;
    }
    return v;
}

// The unscrambled value of candidate `index` in one dimension, through its
// Gray code.
TARN_HOST_DEVICE constexpr uint32_t sobol_raw_value(const std::array<uint32_t, 32>& directions, uint32_t index) {
    const uint32_t gray = index ^ (index >> 1);
    uint32_t value = 0;
    for (int k = 0; k < 32; ++k) {
        if ((gray >> k) & 1u) value ^= directions[k];
    }
    return value;
}

// Nested scrambling: each bit, from the top, flipped by a hash of the stream
// key, the dimension, the bit position and the output bits above it.
TARN_HOST_DEVICE constexpr uint32_t nested_scramble(uint32_t raw, uint32_t stream_key, int dimension) {
    const uint32_t dimension_constant = uint32_t(dimension) * 0x9E3779B9u;
    uint32_t prefix = 0;
    uint32_t position_salt = 0x378D82F5u;
    for (int b = 31; b >= 0; --b) {
        const uint32_t h = turbid_sampling_mix(stream_key ^ position_salt ^ prefix ^ dimension_constant);
        prefix = 2 * prefix + (((raw >> b) & 1u) ^ (h & 1u));
        position_salt += 0x7A143595u;
    }
    return prefix;
}

TARN_HOST_DEVICE constexpr std::array<std::array<uint32_t, 32>, 6> sobol_direction_table() {
    return {sobol_direction_numbers(0), sobol_direction_numbers(1), sobol_direction_numbers(2),
            sobol_direction_numbers(3), sobol_direction_numbers(4), sobol_direction_numbers(5)};
}

// A device reads the table from its own memory (one copy per kernel file).
#if defined(__CUDA_ARCH__)
static constexpr __device__ std::array<std::array<uint32_t, 32>, 6> kSobolDirections = sobol_direction_table();
#else
inline constexpr std::array<std::array<uint32_t, 32>, 6> kSobolDirections = sobol_direction_table();
#endif

// Dimension 0, 1, 2, 3 or 5 of candidate `index` in the owner's stream.
TARN_HOST_DEVICE constexpr uint32_t scrambled_sobol(uint32_t index, uint32_t stream_key, int dimension) {
    return nested_scramble(sobol_raw_value(kSobolDirections[dimension], index), stream_key, dimension);
}

// A scrambled value as a float in (0, 1]; callers clamp where 1 matters.
TARN_HOST_DEVICE inline float unit_float(uint32_t value) { return float(value) * 0x1p-32f + 0x1p-33f; }

inline constexpr float kBelowOne = 0.99999994f;  // the largest float below 1

// std::min(u, kBelowOne), with the constant taken by value (a device has no
// host constant to refer to).
TARN_HOST_DEVICE inline float clamp_below_one(float u) { return kBelowOne < u ? kBelowOne : u; }

// |sin z| in Q30 for an angle z in units of 2^-30 radian, |z| <= pi/2, by
// 24 CORDIC rotations.
TARN_HOST_DEVICE inline uint32_t cordic_abs_sine(int32_t z) {
    constexpr int32_t kAngles[24] = {843314857, 497837829, 263043837, 133525159, 67021687, 33543516,
                                     16775851,  8388437,   4194283,   2097149,   1 << 20,  1 << 19,
                                     1 << 18,   1 << 17,   1 << 16,   1 << 15,   1 << 14,  1 << 13,
                                     1 << 12,   1 << 11,   1 << 10,   1 << 9,    1 << 8,   1 << 7};
    int32_t x = 652032874;  // the CORDIC gain in Q30
    int32_t y = 0;
    for (int k = 0; k < 24; ++k) {
        const int32_t xs = x >> k, ys = y >> k;
        if (z >= 0) {
            x -= ys, y += xs, z -= kAngles[k];
        } else {
            x += ys, y -= xs, z += kAngles[k];
        }
    }
    return y < 0 ? uint32_t(-int64_t{y}) : uint32_t(y);
}

TARN_HOST_DEVICE inline uint32_t saturating_add(uint32_t a, uint64_t b) { return uint32_t(std::min<uint64_t>(a + b, UINT32_MAX)); }
TARN_HOST_DEVICE inline uint32_t flooring_sub(uint32_t a, uint64_t b) { return a > b ? uint32_t(a - b) : 0u; }

// The de Wit distribution function F of a leaf zenith angle, both as
// fractions of 2^32 (angle fraction x stands for x (pi/2) / 2^32).
TARN_HOST_DEVICE inline uint32_t de_wit_distribution(uint8_t distribution, uint32_t angle) {
    if (distribution == kPlanophile || distribution == kErectophile) {
        // (2/pi)(1 +- cos 2 theta): F = x +- sin(2 theta)/pi.
        const uint32_t folded = angle <= 0x80000000u ? angle : 0u - angle;
        const uint32_t z = uint32_t((uint64_t{folded} * 0xC90FDAA2u) >> 32);
        if (z == 0) return angle;
        const uint64_t c = (uint64_t{cordic_abs_sine(int32_t(z))} * 0x517CC1B7u) >> 30;
        return distribution == kPlanophile ? saturating_add(angle, c) : flooring_sub(angle, c);
    }
    // Plagiophile and extremophile, (2/pi)(1 -+ cos 4 theta): F = x -+
    // sin(4 theta)/(2 pi), with 4 theta folded into the first quadrant.
    uint32_t folded;
    bool negative;
    if (angle <= 0x40000000u) {
        folded = angle, negative = false;
    } else if (angle <= 0x80000000u) {
        folded = 0x80000000u - angle, negative = false;
    } else if (angle <= 0xC0000000u) {
        folded = angle - 0x80000000u, negative = true;
    } else {
        folded = 0u - angle, negative = true;
    }
    const uint32_t z = folded + uint32_t((uint64_t{folded} * 0x921FB544u) >> 32);
    if (z == 0) return angle;
    const uint64_t c = (uint64_t{cordic_abs_sine(int32_t(z))} * 0x28BE60DCu) >> 30;
    const bool add = (distribution == kPlagiophile) == negative;
    return add ? saturating_add(angle, c) : flooring_sub(angle, c);
}

// The leaf zenith angle (radians) whose distribution value first reaches
// `target` / 2^32, by integer bisection.
TARN_HOST_DEVICE inline float de_wit_inverse(uint8_t distribution, uint32_t target) {
    uint64_t lo = 0, hi = UINT32_MAX;
    for (int i = 0; i < 32; ++i) {
        const uint64_t mid = lo + ((hi - lo) >> 1);
        if (de_wit_distribution(distribution, uint32_t(mid)) < target) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return float(lo) * 3.6572953e-10f;  // (pi/2) / 2^32
}

// cos and sin of the leaf zenith angle, from the scrambled dimension-3 value.
TARN_HOST_DEVICE inline void leaf_zenith(uint8_t distribution, uint32_t scrambled, float& cos_theta, float& sin_theta) {
    const float u = unit_float(scrambled);
    float theta;
    if (distribution == kSpherical) {
        theta = reproducible_acosf(clamp_below_one(u));  // cos theta uniform
    } else if (distribution == kUniform) {
        if (!(u < kBelowOne)) {
            cos_theta = 7.54979e-8f, sin_theta = 1.0f;
            return;
        }
        theta = u * 1.5707964f;
    } else {
        theta = de_wit_inverse(distribution, scrambled);
    }
    sampling_sin_cos(theta, sin_theta, cos_theta);
}

TARN_HOST_DEVICE inline backend::TurbidSamplingCandidate turbid_sampling_candidate(const TurbidCandidateOwnerView& owner,
                                                                  uint32_t index) {
    backend::TurbidSamplingCandidate c;
    c.candidate_index = index;
    const float u0 = clamp_below_one(unit_float(scrambled_sobol(index, owner.stream_key, 0)));
    const float u1 = clamp_below_one(unit_float(scrambled_sobol(index, owner.stream_key, 1)));
    const float u2 = clamp_below_one(unit_float(scrambled_sobol(index, owner.stream_key, 2)));
    const TurbidSamplingFloat3& lo = owner.bounds_min;
    const TurbidSamplingFloat3& hi = owner.bounds_max;
    c.position = {u0 * (hi.x - lo.x) + lo.x, u1 * (hi.y - lo.y) + lo.y, u2 * (hi.z - lo.z) + lo.z};
#if defined(__CUDA_ARCH__)
    // A device has no hierarchy; the linear test decides the same.
    const bool inside = owner.triangle_count != 0 &&
                        closed_boundary_contains(c.position, owner.corners, owner.triangle_count, owner.orientation);
#else
    const bool inside =
        owner.triangle_count != 0 &&
        (owner.boundary != nullptr
             ? owner.boundary->contains(c.position, owner.corners)
             : closed_boundary_contains(c.position, owner.corners, owner.triangle_count, owner.orientation));
#endif
    if (!inside) {
        return c;  // rejected
    }
    float cos_theta, sin_theta;
    leaf_zenith(owner.leaf_angle_distribution, scrambled_sobol(index, owner.stream_key, 3), cos_theta, sin_theta);
    const float u5 = unit_float(scrambled_sobol(index, owner.stream_key, 5));
    float cos_phi = 1.0f, sin_phi = -3.019916e-7f;  // 2 pi as a float
    if (u5 < kBelowOne) {
        const float phi = u5 * kTwoPi;
        sampling_sin_cos(phi, sin_phi, cos_phi);
    }
    // World axes, z up: the owner's transform does not turn leaves.
    c.normal = {sin_theta * cos_phi, sin_theta * sin_phi, cos_theta};
    c.status = backend::kTurbidCandidateAccepted;
    return c;
}

}  // namespace tarn::turbid::sampling_detail
