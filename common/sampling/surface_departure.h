#pragma once
// A ray leaving a triangle starts on the hit point itself, not off it, and
// skips the triangle it leaves by identity: a flat triangle cannot be met
// twice, and a point rounded just under it then does not shadow itself. An
// offset along the normal (ray_offset.h) of the point's rounding bound is a
// few dozen floats far from the origin: the height of a small wall standing
// there, whose shadow it loses.
//
// Beside an edge the ray may also meet the neighbour that continues the
// surface at distance ~0 (the point rounded under the surface sees it from
// below): a triangle within 45 degrees of the surface, met while the ray is
// still within twice the point's rounding bound of it (the point's and the
// tracer's rounding of the neighbour), is skipped too. A surface standing on
// it, a wall, is met from distance 0.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_math.h"

namespace tarn {

// What a ray leaving a surface skips.
struct SurfaceDeparture {
    float3 position{};  // the hit point, as rounded: the ray's origin
    float3 normal{0.0f, 0.0f, 1.0f};  // the left triangle's unit geometric normal (either side)
    float error = 0.0f;  // how far rounding may have put `position` off it (surface_error)
    int32_t instance = -1;
    int32_t primitive = -1;  // within the instance's mesh
};

// The cosine squared within which a neighbour continues the surface (45 degrees).
inline constexpr float kContinuingSurfaceCos2 = 0.5f;

TARN_HOST_DEVICE inline SurfaceDeparture surface_departure(const backend::RayHit& hit) {
    return {hit.position, hit.geometric_normal, hit.position_error, hit.instance_id, hit.primitive_id};
}

// Whether a ray leaving `from` along unit d skips a candidate on triangle
// (instance, primitive), ng() its world geometric normal (any length; asked
// for only beside the surface), at distance t from
// `from.position` (over every tile the ray has crossed). `own_tile`: the
// candidate lies in the copy of the scene the ray left; the left triangle's
// copy in another tile is another surface.
template <class Normal>
TARN_HOST_DEVICE bool departure_skips(const SurfaceDeparture& from, const float3& d, int32_t instance,
                                      int32_t primitive, float t, Normal&& ng, bool own_tile) {
    if (own_tile && instance == from.instance && primitive == from.primitive) return true;
    if (!(t * std::fabs(dot(d, from.normal)) <= 2.0f * from.error)) return false;
    const float3 n = ng();
    const float c = dot(n, from.normal);
    return c * c >= kContinuingSurfaceCos2 * dot(n, n);
}

}  // namespace tarn
