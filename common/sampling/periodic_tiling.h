#pragma once
// Periodic (repetitive) scenes: a ray leaving the tile [0, W] x [0, H]
// re-enters from the opposite side. A tile wall is no surface: the walk goes
// on from the point where it crossed, with no step past it, and its next ray
// looks a little behind that point (crossing_look_back.h), so that a surface
// lying on the wall (or just past it) is met from either side of it.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/device/host_device.h"
#include "common/geometry/adjacent_float.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/crossing_look_back.h"

namespace tarn {

struct TileExit {
    float t = 1e16f;
    int axis = -1;  // 0 x, 1 y, -1 none
};

// The distance to the wall a ray heads out through along one axis (p the
// coordinate, d the direction's component, size the tile's), 0 for a point
// that rounding left just past it; NaN or at least 1e16 for none. The wall it
// heads in through never ends a ray: a walk that came through it starts on it
// or just behind it.
TARN_HOST_DEVICE inline float tile_wall_distance(float p, float d, float size) noexcept {
    float t;
    if (d > 1e-8f) t = (size - p) / d;
    else if (d < -1e-8f) t = (0.0f - p) / d;
    else return 1e16f;
    return t > 0.0f ? t : (t < 1e16f ? 0.0f : t);
}

// Where a ray leaves the tile; ties go to x.
TARN_HOST_DEVICE inline TileExit periodic_tile_exit(const float3& p, const float3& d, float width, float height) noexcept {
    TileExit e;
    if (width <= 0.0f || height <= 0.0f) return e;
    const float tx = tile_wall_distance(p.x, d.x, width);
    if (tx < 1e16f) e = {tx, 0};
    const float ty = tile_wall_distance(p.y, d.y, height);
    if (ty < e.t) e = {ty, 1};
    return e;
}

// A coordinate kept within [0, size] (NaN stays NaN).
TARN_HOST_DEVICE inline float within_tile(float v, float size) noexcept { return v < 0.0f ? 0.0f : (v > size ? size : v); }

// The height of a wall point, rounded by up to a float in its sum and by as
// much again in the restart behind it, moved two floats against the ray's
// climb: the ray after the wrap reaches each height no sooner than the exact
// ray. A ground that the exact ray reaches right at the wall then lies ahead
// of the new ray, within the new copy, where rounding the other way would put
// it just behind the wall, where that copy has none, after the old copy's
// ray had passed it just beyond its own wall: the photon or camera ray would
// fall through the seam. (A ray that left a surface there is off it by many
// more floats, ray_offset.h.)
TARN_HOST_DEVICE inline float wall_height_behind_climb(float z, float climb) noexcept {
    if (!(climb != 0.0f)) return z;
    const bool up = climb < 0.0f;
    // Nearly every height is finite and two floats from 0 and from infinity:
    // both steps at once, in integers (up in magnitude where z has the sign
    // of the way it moves, else down).
    int32_t bits;
    std::memcpy(&bits, &z, sizeof bits);
    if (static_cast<uint32_t>((bits & 0x7fffffff) - 2) < 0x7f7ffffcu) {
        bits += (bits >= 0) == up ? 2 : -2;
        float moved;
        std::memcpy(&moved, &bits, sizeof moved);
        return moved;
    }
    return adjacent_float(adjacent_float(z, up), up);
}

// Whether a ray along d looking back e from p climbs less than two floats of
// p's height over it (NaN counts as less).
TARN_HOST_DEVICE inline bool climbs_under_two_floats(const float3& p, const float3& d, float e) noexcept {
    return !(e * fabsf(d.z) >= 0x1p-22f * fabsf(p.z));
}

// Moves p along d by t to the exit through the wall of `axis` and wraps it
// onto the opposite wall: that coordinate becomes the wall's exactly and the
// other is kept within the tile, so the walk goes on from the wall itself.
// A walk through media goes on from there: its next ray's start errs against
// the climb instead (skip_start.h), and its height does not drift.
TARN_HOST_DEVICE inline void wrap_onto_opposite_wall(float3& p, const float3& d, int axis, float t, float width,
                                                     float height) noexcept {
    p = {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z};
    if (axis == 0) {
        p.x = d.x > 0.0f ? 0.0f : width;
        p.y = within_tile(p.y, height);
    } else {
        p.x = within_tile(p.x, width);
        p.y = d.y > 0.0f ? 0.0f : height;
    }
}

// The same for a walk between surfaces, whose height errs against the climb
// (wall_height_behind_climb) where the next ray's look-back
// (crossing_look_back) climbs less than two floats of it: a steeper ray looks
// back past the rounding anyway, and keeps a height rounded either way, so
// that a walk through many walls does not drift (a sun ray 60 degrees from
// the zenith through a slab of leaves 10 km up climbed 2 mm less at each
// wall, and crossed more leaves).
TARN_HOST_DEVICE inline void wrap_periodic_position(float3& p, const float3& d, int axis, float t, float width,
                                                    float height) noexcept {
    wrap_onto_opposite_wall(p, d, axis, t, width, height);
    if (climbs_under_two_floats(p, d, crossing_look_back(p))) p.z = wall_height_behind_climb(p.z, d.z);
}

// Moves the wall point p back along d to where the next ray of the walk
// starts when its query ignores hits nearer than kRayTMin, so that the query
// meets what lies from crossing_look_back(p) behind the wall on; returns how
// far it moved, which a walk that adds up its distances takes off the next
// hit's.
TARN_HOST_DEVICE inline float tile_wall_restart(float3& p, const float3& d) noexcept {
    const float back = kRayTMin + crossing_look_back(p);
    p = {p.x - back * d.x, p.y - back * d.y, p.z - back * d.z};
    return back;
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

// The point o + s d, put on the ray's line: the coordinate whose rounding
// moves it farthest along the line (the largest |coordinate| / |d|, the
// height 100 m up on a millimetre tile) keeps its rounded value, and the
// others follow from the distance that value lies at, so that they take up
// its error. A point off the line by a float of that height would move
// where the ray meets the ground by far more than the tile's own floats.
TARN_HOST_DEVICE inline float3 point_on_ray_line(const float3& o, const float3& d, float s) noexcept {
    const float3 c{o.x + s * d.x, o.y + s * d.y, o.z + s * d.z};
    // Component by component in registers: arrays indexed by the chosen
    // axis would go through memory, on every wrap of every walk.
    // |c| / |d| is |c / d| (rounding keeps the sign out of the quotient); an
    // axis the ray does not move along is skipped, whatever its quotient.
    const float rx = fabsf(c.x / d.x), ry = fabsf(c.y / d.y), rz = fabsf(c.z / d.z);
    int k = -1;
    float reach = -1.0f;
    if (rx > reach && d.x != 0.0f) {
        reach = rx;
        k = 0;
    }
    if (ry > reach && d.y != 0.0f) {
        reach = ry;
        k = 1;
    }
    if (rz > reach && d.z != 0.0f) k = 2;
    if (k < 0) return c;
    const float ck = k == 0 ? c.x : (k == 1 ? c.y : c.z);
    const float ok = k == 0 ? o.x : (k == 1 ? o.y : o.z);
    const float dk = k == 0 ? d.x : (k == 1 ? d.y : d.z);
    const float at = (ck - ok) / dk;
    return {k == 0 ? c.x : o.x + at * d.x, k == 1 ? c.y : o.y + at * d.y, k == 2 ? c.z : o.z + at * d.z};
}

// A ray leaving the tile through the wall of `exit` re-enters through the
// opposite side, restarting as far behind the wall as tile_wall_restart
// would, but on its own line moved by the tile (point_on_ray_line):
// restarting behind the wall point, whose height is rounded and moved against
// the climb, shifted a photon on a millimetre tile 100 m up by a float of
// that height at every wrap, 5 % of the tile under a sun 70 degrees from the
// zenith. Returns how far along the ray the restart lies from `origin`, which
// a walk that adds up its distances adds.
TARN_HOST_DEVICE TARN_HOT_INLINE inline float wrap_onto_ray_line(float3& origin, const float3& direction,
                                                                const TileExit& exit, float width,
                                                                float height) noexcept {
    // The look-back is kRayTMin for a wall point none of whose coordinates
    // exceeds kRayTMin / kLookBackResolution (52 m): on a tile no wider, a
    // wall point below 31/32 of that, whatever its two floats against the
    // climb, need not be built.
    constexpr float kPlainReach = kRayTMin / kLookBackResolution;
    float back = kRayTMin + kRayTMin;
    if (!(width <= kPlainReach && height <= kPlainReach &&
          fabsf(origin.z + exit.t * direction.z) <= 0.96875f * kPlainReach)) {
        float3 wall = origin;
        wrap_periodic_position(wall, direction, exit.axis, exit.t, width, height);
        back = tile_wall_restart(wall, direction);
    }
    origin = point_on_ray_line(origin, direction, exit.t - back);
    if (exit.axis == 0) origin.x = direction.x > 0.0f ? origin.x - width : origin.x + width;
    else origin.y = direction.y > 0.0f ? origin.y - height : origin.y + height;
    return exit.t - back;
}

// The same through whichever wall the ray leaves by; false when it leaves no
// tile border (it escapes).
TARN_HOST_DEVICE TARN_HOT_INLINE inline bool wrap_through_tile(float3& origin, const float3& direction, float width, float height) noexcept {
    const TileExit exit = periodic_tile_exit(origin, direction, width, height);
    if (exit.axis < 0) return false;
    wrap_onto_ray_line(origin, direction, exit, width, height);
    return true;
}

}  // namespace tarn
