#pragma once
// Orthonormal frame about a normal: local (x, y, z) maps to
// x * first + y * second + z * normal.

#include "common/device/host_device.h"
#include "common/geometry/shading_frame.h"
#include "common/geometry/vector_math.h"

namespace tarn {

struct Frame {
    float3 first, second, normal;

    TARN_HOST_DEVICE static Frame about(const float3& n) noexcept {
        Frame f;
        coordinate_system(n, f.first, f.second);
        f.normal = n;
        return f;
    }
    TARN_HOST_DEVICE float3 to_world(const float3& v) const noexcept { return v.x * first + v.y * second + v.z * normal; }
    TARN_HOST_DEVICE float3 to_local(const float3& v) const noexcept { return {dot(first, v), dot(second, v), dot(normal, v)}; }
};

}  // namespace tarn
