#pragma once
// The orientation of the leaf a path collides with inside a turbid medium:
// inclination from the medium's leaf angle distribution, uniform azimuth,
// accepted in proportion to the leaf's area projected on the travel direction.

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/pcg32.h"

namespace tarn {

TARN_HOST_DEVICE inline float sample_leaf_inclination(int32_t leaf_angle_type, RNG& rng) noexcept {
    switch (leaf_angle_type) {
        case 0: return std::acos(rng.next_float());
        case 5: return rng.next_float() * 1.5707964f;
        default: break;
    }
    const float k = leaf_angle_type <= 2 ? 2.0f : 4.0f;
    const float s = (leaf_angle_type == 1 || leaf_angle_type == 4) ? 1.0f : -1.0f;
    for (int i = 0; i < 64; ++i) {
        const float theta = rng.next_float() * 1.5707964f;
        if ((s * std::cos(k * theta) + 1.0f) * 0.5f >= rng.next_float()) return theta;
    }
    return 0.0f;
}

TARN_HOST_DEVICE inline float3 sample_leaf_normal(int32_t leaf_angle_type, const float3& direction, RNG& rng) noexcept {
    for (int i = 0; i < 64; ++i) {
        const float theta = sample_leaf_inclination(leaf_angle_type, rng);
        const float phi = kTwoPi * rng.next_float();
        const float3 n{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        if (std::fabs(dot(n, direction)) >= rng.next_float()) return n;
    }
    return {0.0f, 0.0f, 1.0f};
}

}  // namespace tarn
