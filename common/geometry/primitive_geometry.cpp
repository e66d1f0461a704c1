/*
 * Turns one mesh triangle into a flat world-space record: world_triangle places the corners and
 * yields the normal and cross product length, and the rest is copied from the mesh and the
 * arguments.
 */
#include "common/geometry/primitive_geometry.h"

#include "common/geometry/vector_math.h"
#include "common/geometry/world_triangle.h"

namespace tarn::backend {

PrimitiveGeometry make_primitive_geometry(const MeshGeometry& mesh, const Affine3x4& xform, int32_t instance_id,
                                          int32_t primitive_id) {
    PrimitiveGeometry g;
    // Neither primitive_id nor the corner indices are range-checked here, so the caller must pass
    // a triangle the mesh has.
    const int3& tri = mesh.indices[static_cast<std::size_t>(primitive_id)];
    const int32_t idx[3] = {tri.x, tri.y, tri.z};
    const WorldTriangle t = world_triangle(xform.data(), mesh.vertices[static_cast<std::size_t>(idx[0])],
                                           mesh.vertices[static_cast<std::size_t>(idx[1])],
                                           mesh.vertices[static_cast<std::size_t>(idx[2])]);
    for (int k = 0; k < 3; ++k) {
        g.vertices[k][0] = t.vertex[k].x;
        g.vertices[k][1] = t.vertex[k].y;
        g.vertices[k][2] = t.vertex[k].z;
    }
    g.normal[0] = t.normal.x;
    g.normal[1] = t.normal.y;
    g.normal[2] = t.normal.z;
    // Perpendicular edges of 3 and 4 give a cross length of 12, hence an area of 6.
    g.area = 0.5f * t.cross_length;
    // Without texture coordinates uvs stay zero and has_uv false.
    if (!mesh.texcoords.empty()) {
        for (int k = 0; k < 3; ++k) {
            const float2& uv = mesh.texcoords[static_cast<std::size_t>(idx[k])];
            g.uvs[k][0] = uv.x;
            g.uvs[k][1] = uv.y;
        }
        g.has_uv = true;
    }
    g.material_id = mesh.material_id;
    g.instance_id = instance_id;
    g.primitive_id = primitive_id;
    return g;
}

}  // namespace tarn::backend
