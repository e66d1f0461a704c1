#pragma once
// Orthonormal tangent frame around a unit normal, the one shading frame all
// renderers and surface models share so local directions agree between them.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"

namespace tarn {

// Writes unit vectors s and t such that (s, t, n) is right-handed and
// orthonormal. `n` must already be unit length; it is not normalised here.
TARN_HOST_DEVICE inline void coordinate_system(const float3& n, float3& s, float3& t) {
    if (std::fabs(n.x) > std::fabs(n.y)) {
        const float inv = 1.0f / std::sqrt(n.x * n.x + n.z * n.z);
        t = {n.z * inv, 0.0f, -n.x * inv};
    } else {
        const float inv = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        t = {0.0f, n.z * inv, -n.y * inv};
    }
    s = tarn::cross(t, n);
}

}  // namespace tarn
