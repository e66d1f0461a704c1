#pragma once
// Moves a surface point off the surface for a new ray by integer offsets of
// the float bit patterns (scale-independent self-intersection avoidance).

#include <cstdint>
#include <cstring>
#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"

namespace tarn {

TARN_HOST_DEVICE inline float3 offset_ray_origin(const float3& p, float3 n, const float3& d) noexcept {
    constexpr float kOrigin = 1.0f / 32.0f;
    constexpr float kFloatScale = 1.0f / 65536.0f;
    constexpr float kIntScale = 256.0f;
    if (!(dot(d, n) >= 0.0f)) n = -n;
    const float pc[3] = {p.x, p.y, p.z};
    const float nc[3] = {n.x, n.y, n.z};
    float out[3];
    for (int k = 0; k < 3; ++k) {
        int32_t offset = static_cast<int32_t>(kIntScale * nc[k]);
        if (pc[k] < 0.0f) offset = -offset;
        int32_t bits;
        std::memcpy(&bits, &pc[k], sizeof bits);
        const int32_t moved_bits = static_cast<int32_t>(static_cast<uint32_t>(bits) + static_cast<uint32_t>(offset));
        float moved;
        std::memcpy(&moved, &moved_bits, sizeof moved);
        out[k] = std::fabs(pc[k]) < kOrigin ? pc[k] + kFloatScale * nc[k] : moved;
    }
    return {out[0], out[1], out[2]};
}

}  // namespace tarn
