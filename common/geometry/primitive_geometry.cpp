#include "common/geometry/primitive_geometry.h"

#include "common/geometry/vector_math.h"

namespace tarn::backend {

PrimitiveGeometry make_primitive_geometry(const MeshGeometry& mesh, const Affine3x4& xform, int32_t instance_id,
                                          int32_t primitive_id) {
    PrimitiveGeometry g;
    const int3& tri = mesh.indices[static_cast<std::size_t>(primitive_id)];
    const int32_t idx[3] = {tri.x, tri.y, tri.z};
    float3 p[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = transform_point(xform, mesh.vertices[static_cast<std::size_t>(idx[k])]);
        g.vertices[k][0] = p[k].x;
        g.vertices[k][1] = p[k].y;
        g.vertices[k][2] = p[k].z;
    }
    const float3 n = cross(p[1] - p[0], p[2] - p[0]);
    const float len = length(n);
    if (len > 1e-20f) {
        g.normal[0] = n.x / len;
        g.normal[1] = n.y / len;
        g.normal[2] = n.z / len;
    }
    g.area = 0.5f * len;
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
