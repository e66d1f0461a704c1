#pragma once
// Moves a surface point off the surface for a new ray by integer offsets of
// the float bit patterns (scale-independent self-intersection avoidance).

#include <cstdint>
#include <cstring>
#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"

namespace tarn {

namespace detail {

// One coordinate of offset_ray_origin: p moved along n.
TARN_HOST_DEVICE inline float offset_coordinate(float p, float n) noexcept {
    constexpr float kOrigin = 1.0f / 32.0f;
    constexpr float kFloatScale = 1.0f / 65536.0f;
    constexpr float kIntScale = 256.0f;
    int32_t offset = static_cast<int32_t>(kIntScale * n);
    if (p < 0.0f) offset = -offset;
    int32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const int32_t moved_bits = static_cast<int32_t>(static_cast<uint32_t>(bits) + static_cast<uint32_t>(offset));
    float moved;
    std::memcpy(&moved, &moved_bits, sizeof moved);
    return std::fabs(p) < kOrigin ? p + kFloatScale * n : moved;
}

}  // namespace detail

// Coordinate by coordinate in registers: an array filled in memory and read
// back as a vector would stall the read on the three writes.
TARN_HOST_DEVICE inline float3 offset_ray_origin(const float3& p, float3 n, const float3& d) noexcept {
    if (!(dot(d, n) >= 0.0f)) n = -n;
    return {detail::offset_coordinate(p.x, n.x), detail::offset_coordinate(p.y, n.y),
            detail::offset_coordinate(p.z, n.z)};
}

}  // namespace tarn
