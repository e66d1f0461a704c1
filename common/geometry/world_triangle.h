#pragma once
// A mesh triangle placed in the world by its instance's row-major 3x4
// transform: the vertices, the unit face normal of their winding ((0, 0, 1)
// for a degenerate triangle) and the length of the edges' cross product.
// The CPU's primitive records and the device programs place triangles by
// this one rule, so both see the same faces to the last bit.

#include "common/device/host_device.h"
#include "common/geometry/affine_transform.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"

namespace tarn::backend {

struct WorldTriangle {
    float3 vertex[3];
    float3 normal{0.0f, 0.0f, 1.0f};
    float cross_length = 0.0f;  // twice the area
};

TARN_HOST_DEVICE inline WorldTriangle world_triangle(const float* transform, const float3& a, const float3& b,
                                                     const float3& c) {
    WorldTriangle t;
    t.vertex[0] = transform_point(transform, a);
    t.vertex[1] = transform_point(transform, b);
    t.vertex[2] = transform_point(transform, c);
    const float3 n = cross(t.vertex[1] - t.vertex[0], t.vertex[2] - t.vertex[0]);
    t.cross_length = length(n);
    // Each component divided, not scaled by the reciprocal: the recorded
    // normals have always been made so.
    if (t.cross_length > 1e-20f) t.normal = {n.x / t.cross_length, n.y / t.cross_length, n.z / t.cross_length};
    return t;
}

}  // namespace tarn::backend
