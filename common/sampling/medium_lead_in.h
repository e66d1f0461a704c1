#pragma once
// A walk through media that leaves a surface from a point off it
// (ray_offset.h) looks for surfaces from that point, but the media it crosses
// begin at the surface: the step off, the bound of the hit point's rounding,
// holds leaves the walk would not count (a centimetre 10 km up, 1 % of the
// sun on a ground under a slab of leaves). So the walk starts back along its
// line where it meets the surface's plane, and its rays look from the point
// off the surface. A tracer that starts such a walk on the hit point itself
// (surface_departure.h) needs none. vulkan/shaders/ray_geometry.glsl is its
// port.

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"

namespace tarn {

// The most a walk goes back, in steps off the surface: a ray grazing the
// surface would go back far along it, past where the media around the
// surface point hold.
inline constexpr float kMaxLeadIn = 8.0f;

struct LeadIn {
    float3 origin;  // on the line through the point off the surface, at the surface's plane
    float t_min;    // how far along the line from `origin` that point lies
};

// For a walk along unit d from `off`, the point offset_ray_origin moved off
// the surface point p of unit normal n (either side).
TARN_HOST_DEVICE inline LeadIn medium_lead_in(const float3& p, const float3& off, float3 n, const float3& d) {
    if (!(dot(d, n) >= 0.0f)) n = -1.0f * n;
    const float c = dot(d, n);
    const float back = dot(off - p, n) / (c > 1.0f / kMaxLeadIn ? c : 1.0f / kMaxLeadIn);
    if (!(back > 0.0f)) return {off, 0.0f};
    return {off - back * d, back};
}

}  // namespace tarn
