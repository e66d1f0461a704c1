#pragma once
// A walk through media that leaves a surface from a point off it
// (ray_offset.h) looks for surfaces from that point, but the media it crosses
// begin at the surface: the step off, the bound of the hit point's rounding,
// holds leaves the walk would not count (a centimetre 10 km up, 1 % of the
// sun on a ground under a slab of leaves). So the walk counts, with its first
// segment, the media back along its line to the surface's plane, as if it had
// started there; anything the media do within that length they do at the
// point off the surface. A tracer that starts such a walk on the hit point
// itself (surface_departure.h) needs none. vulkan/shaders/ray_geometry.glsl
// is its port.

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"

namespace tarn {

// The most a walk goes back, in steps off the surface: a ray grazing the
// surface would go back far along it, past where the media around the
// surface point hold.
inline constexpr float kMaxLeadIn = 8.0f;

// How far back along unit d, from `off`, the point offset_ray_origin moved
// off the surface point p of unit normal n (either side), the walk meets the
// surface's plane; 0 where `off` is not off it.
TARN_HOST_DEVICE inline float medium_lead_in(const float3& p, const float3& off, float3 n, const float3& d) {
    if (!(dot(d, n) >= 0.0f)) n = -1.0f * n;
    const float c = dot(d, n);
    const float back = dot(off - p, n) / (c > 1.0f / kMaxLeadIn ? c : 1.0f / kMaxLeadIn);
    return back > 0.0f ? back : 0.0f;
}

}  // namespace tarn
