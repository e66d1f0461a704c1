#pragma once
// Moves a point of a surface off it for a new ray: along the surface's
// normal, to the side the ray leaves by, by the bound of the point's rounding
// error (surface_point.h), each moved coordinate then one float further, so
// that the rounding of the move itself cannot bring it back. The new ray
// looks from distance kOffsetRayTMin: its surface lies behind it, and a
// surface just beyond it is met, at any scale. A ray toward the sun starts on
// the hit point instead and skips the triangle it leaves (surface_departure.h):
// the offset, a few dozen floats far from the origin, is the height of a small
// wall standing there.

#include <cstdint>
#include <cstring>

#include "common/device/host_device.h"
#include "common/geometry/adjacent_float.h"
#include "common/geometry/vector_math.h"

namespace tarn {

// The minimum distance of a ray from an origin offset_ray_origin gave.
inline constexpr float kOffsetRayTMin = 0.0f;

namespace detail {

// p + o, then one float further the way o points (none for o = 0). A
// nonzero o and a finite nonzero sum, nearly every call, take the step in
// integers: one up in magnitude where the sum has o's sign, else one down.
TARN_HOST_DEVICE inline float offset_coordinate(float p, float o) noexcept {
    const float moved = p + o;
    int32_t bits, way;
    std::memcpy(&bits, &moved, sizeof bits);
    std::memcpy(&way, &o, sizeof way);
    if ((way & 0x7fffffff) != 0 && static_cast<uint32_t>((bits & 0x7fffffff) - 1) < 0x7f7fffffu) {
        bits += ((bits ^ way) >> 31) | 1;
        float out;
        std::memcpy(&out, &bits, sizeof out);
        return out;
    }
    if (!(o != 0.0f)) return moved;
    return adjacent_float(moved, o > 0.0f);
}

}  // namespace detail

// The origin of a ray along d from point p of a surface with unit normal n,
// `error` its rounding bound along n: on the side of the surface d leaves by
// (n turned to it), past that bound. Coordinate by coordinate in registers:
// an array filled in memory and read back as a vector would stall the read
// on the three writes.
TARN_HOST_DEVICE TARN_HOT_INLINE inline float3 offset_ray_origin(const float3& p, float error, float3 n, const float3& d) noexcept {
    if (!(dot(d, n) >= 0.0f)) n = -n;
    return {detail::offset_coordinate(p.x, error * n.x), detail::offset_coordinate(p.y, error * n.y),
            detail::offset_coordinate(p.z, error * n.z)};
}

}  // namespace tarn
