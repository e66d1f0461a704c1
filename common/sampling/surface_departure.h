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
#include "common/geometry/adjacent_float.h"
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

// Whether a ray along unit d leaving `from` is still, at distance t from it,
// near enough to the surface it left to skip a neighbour continuing it:
// never again once past (t grows along the ray), so that a query beyond the
// copy of the scene the ray left needs no skipping from there on.
TARN_HOST_DEVICE inline bool departure_near_surface(const SurfaceDeparture& from, const float3& d, float t) {
    return t * std::fabs(dot(d, from.normal)) <= 2.0f * from.error;
}

// Whether a ray leaving `from` along unit d skips a candidate on triangle
// (instance, primitive), ng() its world geometric normal (any length; asked
// for only beside the surface), at distance t from
// `from.position` (over every tile the ray has crossed). `own_tile`: the
// candidate lies in the copy of the scene the ray left; the left triangle's
// copy in another tile is another surface.
// Folded into its callers: an occlusion filter asks it of nearly every
// ray's first candidate, its own triangle, answered by two compares.
template <class Normal>
TARN_HOST_DEVICE TARN_HOT_INLINE inline bool departure_skips(const SurfaceDeparture& from, const float3& d,
                                                             int32_t instance, int32_t primitive, float t, Normal&& ng,
                                                             bool own_tile) {
    if (own_tile && instance == from.instance && primitive == from.primitive) return true;
    if (!departure_near_surface(from, d, t)) return false;
    const float3 n = ng();
    const float c = dot(n, from.normal);
    return c * c >= kContinuingSurfaceCos2 * dot(n, n);
}

// At most this many hits a ray leaving a surface skips by asking again past
// each (its own triangle, and a neighbour or two at an edge or a corner).
inline constexpr int kDepartureRequeries = 4;

// The closest hit that a ray along unit d leaving `from`, from a point
// `travelled` along it, does not skip, for a tracer that answers only the
// closest hit, closest(t_min) (a RayHit whose t is from that point, its
// geometric normal in world space): past each hit it skips it asks again
// from the float beyond it, kDepartureRequeries times at most.
template <class Closest>
TARN_HOST_DEVICE backend::RayHit closest_not_skipped(const Closest& closest, const SurfaceDeparture& from,
                                                     const float3& d, float t_min, float travelled, bool own_tile) {
    for (int k = 0;; ++k) {
        const backend::RayHit h = closest(t_min);
        if (!h.hit || k == kDepartureRequeries ||
            !departure_skips(from, d, h.instance_id, h.primitive_id, travelled + h.t,
                             [&] { return h.geometric_normal; }, own_tile))
            return h;
        t_min = adjacent_float(h.t, true);
    }
}

// The occlusion test of one copy of the scene for a ray along `d` leaving
// `from`, over a tracer whose query answers the closest hit,
// query.closest(origin, d, t_min, t_max) (closest_not_skipped): for
// periodic_shadow_walk, which asks in the copy the ray left with three
// arguments and in the others with the length the ray has come.
template <class Query>
struct DepartingShadow {
    const Query& query;
    const SurfaceDeparture& from;
    float3 d;

    TARN_HOST_DEVICE bool blocked(const float3& o, float t_min, float t_far, float travelled, bool own_tile) const {
        const auto closest = [&](float t) { return query.closest(o, d, t, t_far); };
        return closest_not_skipped(closest, from, d, t_min, travelled, own_tile).hit;
    }
    TARN_HOST_DEVICE bool operator()(const float3& o, float t_min, float t_far) const {
        return blocked(o, t_min, t_far, 0.0f, true);
    }
    TARN_HOST_DEVICE bool operator()(const float3& o, float t_min, float t_far, float travelled) const {
        return blocked(o, t_min, t_far, travelled, false);
    }
};

}  // namespace tarn
