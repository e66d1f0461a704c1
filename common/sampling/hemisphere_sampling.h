#pragma once
// Direction helpers that every sampler of the renderers inlines into its
// loops: vector normalisation and cosine-weighted hemisphere sampling. Pure,
// header-only and allocation-free.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"

namespace tarn::sampling {

// The vector scaled to unit length. No guard: a zero vector gives non-finite
// components, which callers screen out with their own tests.
TARN_HOST_DEVICE inline float3 normalize(float x, float y, float z) {
    const float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
    return {x * inv, y * inv, z * inv};
}

TARN_HOST_DEVICE inline float3 normalize(const float3& v) { return normalize(v.x, v.y, v.z); }

// Two uniforms in [0, 1) to a local direction about +z distributed with
// density cos(theta) / pi: a uniform point on the unit disk lifted to the
// hemisphere.
TARN_HOST_DEVICE inline float3 sample_cosine_hemisphere(float u1, float u2) {
    const float r = std::sqrt(u1);
    const float phi = kTwoPi * u2;
    const float x = r * std::cos(phi);
    const float y = r * std::sin(phi);
    // fmax(0, s), NaN to 0 alike, as a comparison the host compiler keeps
    // inline instead of calling the library's.
    const float s = 1.0f - x * x - y * y;
    const float z = std::sqrt(s >= 0.0f ? s : 0.0f);
    return {x, y, z};
}

}  // namespace tarn::sampling
