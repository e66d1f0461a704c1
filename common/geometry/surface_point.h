#pragma once
// A point on a triangle and how far from the triangle rounding may have put
// it. A hit point rebuilt as origin + t direction is off its surface by a few
// units in the last place of the ray's origin and length as well as of the
// triangle's corners (a millimetre for a camera 10 km away); one interpolated
// from the corners by a few units in the last place of the corners alone.
// Every module takes the point along the ray, unless the ray is long beside
// where it lands (point_from_corners): then from the corners. The bound is
// relative to the magnitudes of the coordinates the point and a
// tracer's test of the triangle are made of, so a scene of any size at any
// distance from the origin is left by the same number of float steps, and no
// length in metres is needed (ray_offset.h moves new rays off by it).

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"

namespace tarn {

// Per unit of magnitude, the most rounding moves a point off its triangle
// along the normal: interpolation and the instance transform (a few units in
// the last place, 2^-24 each), and what a tracer computes of the triangle
// from its corners and the ray's origin, with room for a tracer's own
// transform of the ray (16 units in the last place in all).
inline constexpr float kSurfaceErrorScale = 0x1p-20f;
// The same per unit of the triangle's largest magnitude along any axis: a
// plane along the axes at coordinate 0 is exact, but a tracer tests it with
// its corners' other coordinates, and a point on it moved by less could land
// on or under the smallest normal float.
inline constexpr float kSurfaceErrorFloor = 0x1p-24f;
// A ray whose origin and length reach this many times its hit point's
// largest coordinate takes the point from the triangle's corners.
inline constexpr float kLongRay = 4.0f;

TARN_HOST_DEVICE inline float3 abs3(const float3& a) { return {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}; }

TARN_HOST_DEVICE inline float3 max3(const float3& a, const float3& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

// Per axis, the largest magnitude a coordinate of a triangle reaches or is
// made of: world corners as they are.
TARN_HOST_DEVICE inline float3 triangle_magnitude(const float3& p0, const float3& p1, const float3& p2) {
    return max3(max3(abs3(p0), abs3(p1)), abs3(p2));
}

// The same for object corners placed by a row-major 3x4 transform m (R v +
// t): per axis |R| |v| + |t|, which a cancelling translation does not hide.
TARN_HOST_DEVICE inline float3 triangle_magnitude(const float* m, const float3& v0, const float3& v1,
                                                  const float3& v2) {
    const float3 v = triangle_magnitude(v0, v1, v2);
    return {std::fabs(m[0]) * v.x + std::fabs(m[1]) * v.y + std::fabs(m[2]) * v.z + std::fabs(m[3]),
            std::fabs(m[4]) * v.x + std::fabs(m[5]) * v.y + std::fabs(m[6]) * v.z + std::fabs(m[7]),
            std::fabs(m[8]) * v.x + std::fabs(m[9]) * v.y + std::fabs(m[10]) * v.z + std::fabs(m[11])};
}

// Two comparisons in turn, which compile to maxss on the processor rather
// than to branches that half the hits mispredict (the same answer as nesting
// them, NaN included).
TARN_HOST_DEVICE inline float largest_component(const float3& m) {
    const float xy = m.x > m.y ? m.x : m.y;
    return xy > m.z ? xy : m.z;
}

// How far along the unit normal n a point of a triangle may lie from it, as
// computed or as a tracer sees it, the coordinates the point is made of of
// magnitude `m`.
TARN_HOST_DEVICE inline float surface_error(const float3& m, const float3& n) {
    return kSurfaceErrorScale * (std::fabs(n.x) * m.x + std::fabs(n.y) * m.y + std::fabs(n.z) * m.z) +
           kSurfaceErrorFloor * largest_component(m);
}

// Per axis, the magnitudes a point along a ray is made of: |origin| + |t direction|.
TARN_HOST_DEVICE inline float3 ray_magnitude(const float3& origin, float t, const float3& direction) {
    return abs3(origin) + abs3(t * direction);
}

// Whether the hit point `along` the ray, of magnitudes `ray`, is better taken
// from the triangle's corners: the ray is long beside where it lands (a
// camera or a source far away), so rounding put the point off by a share of
// the ray's length rather than of its own coordinates. (Short rays keep the
// point along the ray: reading the corners is a cache miss per hit in a large
// mesh, and the point is as accurate.)
TARN_HOST_DEVICE inline bool point_from_corners(const float3& ray, const float3& along) {
    return largest_component(ray) > kLongRay * largest_component(abs3(along));
}

// The point of barycentrics (u, v) on the world triangle (p0, p1, p2): the
// weights of p1 and p2, p0 taking the rest.
TARN_HOST_DEVICE inline float3 barycentric_point(const float3& p0, const float3& p1, const float3& p2, float u,
                                                 float v) {
    const float w = 1.0f - u - v;
    return {w * p0.x + u * p1.x + v * p2.x, w * p0.y + u * p1.y + v * p2.y, w * p0.z + u * p1.z + v * p2.z};
}

// A hit point and the magnitudes of what it is made of (surface_error's `m`).
struct HitPoint {
    float3 position;
    float3 magnitude;
};

// The hit at distance t along the ray from `origin` on the world triangle
// (p0, p1, p2), at barycentrics (u, v), its corners of magnitudes `corners`:
// along the ray, or from the corners for a long ray.
TARN_HOST_DEVICE inline HitPoint surface_hit_point(const float3& origin, const float3& direction, float t, const float3& p0,
                                           const float3& p1, const float3& p2, float u, float v,
                                           const float3& corners) {
    const float3 along = origin + t * direction;
    const float3 ray = ray_magnitude(origin, t, direction);
    if (point_from_corners(ray, along)) return {barycentric_point(p0, p1, p2, u, v), corners};
    return {along, ray + corners};
}

}  // namespace tarn
