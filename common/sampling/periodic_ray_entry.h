#pragma once
// A camera ray over a periodic (repetitive) scene starts far outside the base
// tile [0, W] x [0, H]; it is moved by whole tiles, and then along itself,
// until it enters the base tile, so that it sees the scene's copy below it.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/periodic_tiling.h"

namespace tarn {

// `top`: the height of the scene's top. The whole-tile shift is taken where
// the ray reaches that height when it starts above it and points down; then
// a ray that still lies outside the tile along an axis and points back toward
// it enters through that wall (the later of two): it restarts there as after
// a wrap (tile_wall_restart), so that it meets a surface lying on the wall it
// came in by. Nothing happens for a tile without positive sizes.
TARN_HOST_DEVICE inline void enter_periodic_tile(float3& o, const float3& d, float w, float h, float top) noexcept {
    if (!(w > 0.0f && h > 0.0f)) return;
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
    const float wall_x = o.x > w ? w : 0.0f, wall_y = o.y > h ? h : 0.0f;
    const float tx = x_in ? (wall_x - o.x) / d.x : 0.0f;
    const float ty = y_in ? (wall_y - o.y) / d.y : 0.0f;
    const bool through_x = x_in && !(y_in && ty > tx);
    const float t = through_x ? tx : ty;
    if (!(x_in || y_in) || !(t > 0.0f)) return;
    o = o + t * d;
    o.x = through_x ? wall_x : within_tile(o.x, w);
    o.y = through_x ? within_tile(o.y, h) : wall_y;
    tile_wall_restart(o, d);
}

}  // namespace tarn
