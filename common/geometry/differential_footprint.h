#pragma once
// Ray-differential footprints: the offset rays of a differential are carried
// to the tangent plane of the hit, and the spread of their landing points is
// the footprint texture filtering reads.

#include <cmath>

#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"

namespace tarn {

inline bool footprint_finite(const float3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Intersects the ray (origin, direction) with the plane through `point` with
// normal `normal`. `out` is `point` unless the ray meets the plane; returns
// whether the intersection is finite. A ray (nearly) parallel to the plane
// gives false.
inline bool project_differential_to_surface(const float3& origin, const float3& direction, const float3& point,
                                            const float3& normal, float3& out) {
    out = point;
    const float d = tarn::dot(direction, normal);
    if (!std::isfinite(d) || std::fabs(d) <= 1e-8f) return false;
    const float t = tarn::dot(point - origin, normal) / d;
    if (!std::isfinite(t)) return false;
    out = origin + t * direction;
    return footprint_finite(out);
}

}  // namespace tarn
