#pragma once
// A camera ray over a periodic (repetitive) scene starts far outside the base
// tile [0, W] x [0, H]; it is moved by whole tiles, and then along itself,
// until it enters the base tile, so that it sees the scene's copy below it:
// where it crosses the scene's top lies within the tile.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/crossing_look_back.h"
#include "common/sampling/periodic_tiling.h"

namespace tarn {

// The horizontal coordinate o of a ray's origin moved so that the ray's
// crossing c of the scene's top lies within [0, size] by `bound`, the
// crossing's rounding (half the tile when that is more). The entry below
// rounds the height of its wall point, and a float of a height 100 m up is
// as many of its horizontal coordinates times the ray's slope: a grazing
// ray's crossing lands just past the tile's far edge, where the tile holds
// nothing, and the camera ray would meet nothing in it. (`size` > 0: fminf's
// answer, half the tile for a NaN bound, without its library call.)
TARN_HOST_DEVICE inline float crossing_kept_in_tile(float o, float c, float bound, float size) noexcept {
    const float half = 0.5f * size, lo = bound < half ? bound : half, hi = size - lo;
    if (c < lo) return o + (lo - c);
    if (c > hi) return o - (c - hi);
    return o;
}

// `top`: the height of the scene's top. The whole-tile shift is taken where
// the ray reaches that height when it starts above it and points down; then
// a ray that still lies outside the tile along an axis and points back toward
// it enters through that wall (the later of two): it restarts there as after
// a wrap (tile_wall_restart), so that it meets a surface lying on the wall it
// came in by. True when it did: only that step changes the origin's height.
TARN_HOST_DEVICE TARN_HOT_INLINE inline bool enter_through_tile_wall(float3& o, const float3& d, float w, float h,
                                                                     float top) noexcept {
    float u = o.x, v = o.y;
    if (o.z > top && d.z < -1e-8f) {
        const float t = (top - o.z) / d.z;
        u = o.x + t * d.x;
        v = o.y + t * d.y;
    }
    if (u > w) o.x -= std::trunc(u / w) * w;
    else if (u < 0.0f) o.x += std::trunc((w - u) / w) * w;
    if (v > h) o.y -= std::trunc(v / h) * h;
    else if (v < 0.0f) o.y += std::trunc((h - v) / h) * h;
    const bool x_in = (o.x > w && d.x < -1e-8f) || (o.x < 0.0f && d.x > 1e-8f);
    const bool y_in = (o.y > h && d.y < -1e-8f) || (o.y < 0.0f && d.y > 1e-8f);
    if (!(x_in || y_in)) return false;
    const float wall_x = o.x > w ? w : 0.0f, wall_y = o.y > h ? h : 0.0f;
    const float tx = x_in ? (wall_x - o.x) / d.x : 0.0f;
    const float ty = y_in ? (wall_y - o.y) / d.y : 0.0f;
    const bool through_x = x_in && !(y_in && ty > tx);
    const float t = through_x ? tx : ty;
    if (!(t > 0.0f)) return false;
    o = o + t * d;
    o.x = through_x ? wall_x : within_tile(o.x, w);
    o.y = through_x ? within_tile(o.y, h) : wall_y;
    tile_wall_restart(o, d);
    return true;
}

// The rounding bound of a crossing c = o + s of the top along one axis: 16
// floats of the larger of |o| and |c|, plus |s|. (fmaxf's answer without its
// library call: c is NaN whenever o is, and of a NaN c the bound takes |o|.)
TARN_HOST_DEVICE inline float top_crossing_bound(float o, float s, float c) noexcept {
    return kLookBackResolution * ((fabsf(c) > fabsf(o) ? fabsf(c) : fabsf(o)) + fabsf(s));
}

// The entry above; a ray from above the top then crosses it within the tile
// (crossing_kept_in_tile), its bound 16 floats of the coordinates the
// crossing is computed from. Nothing happens for a tile without positive
// sizes.
TARN_HOST_DEVICE inline void enter_periodic_tile(float3& o, const float3& d, float w, float h, float top) noexcept {
    if (!(w > 0.0f && h > 0.0f)) return;
    const bool from_above = o.z > top && d.z < -1e-8f;
    if (!from_above) {
        enter_through_tile_wall(o, d, w, h, top);
        return;
    }
    // The entry's whole-tile shift keeps the height: the distance to the top
    // it took stands unless the ray then entered through a wall.
    float t = (top - o.z) / d.z;
    if (enter_through_tile_wall(o, d, w, h, top)) t = (top - o.z) / d.z;
    const float sx = t * d.x, sy = t * d.y, cx = o.x + sx, cy = o.y + sy;
    o.x = crossing_kept_in_tile(o.x, cx, top_crossing_bound(o.x, sx, cx), w);
    o.y = crossing_kept_in_tile(o.y, cy, top_crossing_bound(o.y, sy, cy), h);
}

}  // namespace tarn
