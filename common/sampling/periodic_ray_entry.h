#pragma once
// A camera ray over a periodic (repetitive) scene starts far outside the base
// tile [0, W] x [0, H]; it is moved by whole tiles, and then along itself,
// until it enters the base tile, so that it sees the scene's copy below it.

#include <algorithm>
#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"

namespace tarn {

// `top`: the height of the scene's top. The whole-tile shift is taken where
// the ray reaches that height when it starts above it and points down; then
// the origin is advanced to the near wall of any axis along which it still
// lies outside the tile and points back toward it, and kept 0.001 inside the
// tile. Nothing happens for a tile without positive sizes.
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
    float t = 0.0f;
    const float tx = x_in ? ((o.x > w ? w : 0.0f) - o.x) / d.x : 0.0f;
    const float ty = y_in ? ((o.y > h ? h : 0.0f) - o.y) / d.y : 0.0f;
    if (x_in) t = y_in ? std::max(tx, ty) : tx;
    else if (y_in) t = ty;
    if (t > 0.0f) {
        o = o + t * d;
        o.x = std::min(std::max(o.x, 0.001f), w - 0.001f);
        o.y = std::min(std::max(o.y, 0.001f), h - 0.001f);
    }
}

}  // namespace tarn
