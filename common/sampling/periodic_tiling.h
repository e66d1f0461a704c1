#pragma once
// Periodic (repetitive) scenes: a ray leaving the tile [0, W] x [0, H]
// re-enters from the opposite side.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"

namespace tarn {

struct TileExit {
    float t = 1e16f;
    int axis = -1;  // 0 x, 1 y, -1 none
};

// Whether a tile wall at distance t along a ray ends it there. The wall the
// ray heads out through counts from distance 0: a start closer to it than a
// tracer's minimum distance would otherwise see neither the wall nor what
// lies just behind it, and leave the scene unwrapped. The wall behind it (a
// point outside the tile heading in) counts only beyond kRayTMin, so a point
// on a border heading back in does not exit at once.
TARN_HOST_DEVICE inline bool tile_wall_ends_ray(float t, bool heading_out) noexcept {
    return heading_out ? t >= 0.0f : t > kRayTMin;
}

// Where a ray leaves the tile; ties go to x.
TARN_HOST_DEVICE inline TileExit periodic_tile_exit(const float3& p, const float3& d, float width, float height) noexcept {
    TileExit e;
    if (width <= 0.0f || height <= 0.0f) return e;
    if (d.x > 1e-8f || d.x < -1e-8f) {
        const float t0 = -p.x / d.x, t1 = (width - p.x) / d.x;
        if (tile_wall_ends_ray(t0, d.x < 0.0f)) {
            e.t = t0 < 1e16f ? t0 : 1e16f;
            if (t0 < 1e16f) e.axis = 0;
        }
        if (tile_wall_ends_ray(t1, d.x > 0.0f) && t1 < e.t) e = {t1, 0};
    }
    if (d.y > 1e-8f || d.y < -1e-8f) {
        const float s0 = -p.y / d.y, s1 = (height - p.y) / d.y;
        if (tile_wall_ends_ray(s0, d.y < 0.0f) && s0 < e.t) e = {s0, 1};
        if (tile_wall_ends_ray(s1, d.y > 0.0f) && s1 < e.t) e = {s1, 1};
    }
    return e;
}

// Moves p to the exit point and wraps it into the opposite side of the tile.
TARN_HOST_DEVICE inline void wrap_periodic_position(float3& p, const float3& d, int axis, float t, float width, float height) noexcept {
    p = {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z};
    if (axis == 0) {
        p.x += d.x > 0.0f ? -width : width;
    } else {
        p.y += d.y > 0.0f ? -height : height;
    }
}

// True when a ray from p above `top` (or below `bottom`) never returns to
// the scene's heights: no copy of the scene lies ahead of it, so wrapping it
// through further tiles cannot meet anything.
TARN_HOST_DEVICE inline bool leaves_scene_heights(const float3& p, const float3& d, float bottom, float top) noexcept {
    return (p.z > top && d.z >= 0.0f) || (p.z < bottom && d.z <= 0.0f);
}

// Whether a walk that has wrapped `wraps` times through the tile walls may
// wrap once more: its count allows it and the ray is still within reach of a
// copy of the scene. Every walk across tiles stops by this rule.
TARN_HOST_DEVICE inline bool tile_walk_goes_on(std::int32_t wraps, std::int32_t wrap_count, const float3& p,
                                               const float3& d, float bottom, float top) noexcept {
    return wraps < wrap_count && !leaves_scene_heights(p, d, bottom, top);
}

// A ray that left the scene re-enters through the opposite side of the tile;
// false when it leaves no tile border (it escapes).
TARN_HOST_DEVICE inline bool wrap_through_tile(float3& origin, const float3& direction, float width, float height) noexcept {
    const TileExit exit = periodic_tile_exit(origin, direction, width, height);
    if (exit.axis < 0) return false;
    wrap_periodic_position(origin, direction, exit.axis, exit.t, width, height);
    return true;
}

}  // namespace tarn
