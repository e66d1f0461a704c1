#pragma once
// The hit a closest-hit program reports, filled as the CPU scene fills its
// own: position along the ray, the instance's face normal turned toward the
// ray origin (back face noted), the mesh's material, and the primitive's
// index in the scene's state arrays when the record has their offsets.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/affine_transform.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_math.h"
#include "optix/scene/scene_records.h"

namespace tarn::optix::programs {

TARN_HOST_DEVICE inline void fill_triangle_hit(const SceneData& scene, const HitGroupData& mesh, unsigned primitive,
                                               unsigned instance,
                                               const float object_to_world[12], const float3& origin,
                                               const float3& direction, float t, backend::RayHit& hit) {
    const auto* vertices = reinterpret_cast<const float3*>(mesh.vertices);
    const int3 tri = reinterpret_cast<const int3*>(mesh.indices)[primitive];
    const float3 v0 = vertices[tri.x], v1 = vertices[tri.y], v2 = vertices[tri.z];
    hit.hit = true;
    hit.t = t;
    hit.position = origin + t * direction;
    hit.primitive_id = static_cast<int32_t>(primitive);
    hit.instance_id = static_cast<int32_t>(instance);
    hit.material_id = mesh.material_id;
    if (scene.instance_primitive_offsets != 0 && instance < scene.instance_count)
        hit.global_primitive_id =
            reinterpret_cast<const int32_t*>(scene.instance_primitive_offsets)[instance] + hit.primitive_id;
    // The winding Embree gives its face normal.
    const float3 ng = backend::transform_normal(object_to_world, cross(v1 - v0, v2 - v0));
    hit.geometric_normal = normalized(ng);
    hit.normal = hit.geometric_normal;
    if (dot(direction, hit.geometric_normal) > 0.0f) {
        hit.is_back_face = true;
        hit.geometric_normal = -hit.geometric_normal;
        hit.normal = hit.geometric_normal;
    }
}

// The shading normal and texture coordinates at the hit's barycentrics
// (b.x on the second corner, b.y on the third), as the CPU's hit has them
// where the mesh carries normals or texture coordinates: the shading normal
// turned to the geometric normal's side. The texture coordinates' gradients
// stay unset.
TARN_HOST_DEVICE inline void interpolate_triangle_attributes(const HitGroupData& mesh, unsigned primitive,
                                                             const float2& b, const float object_to_world[12],
                                                             backend::RayHit& hit) {
    if (mesh.normals == 0 && mesh.texcoords == 0) return;
    const int3 tri = reinterpret_cast<const int3*>(mesh.indices)[primitive];
    const float u = b.x, v = b.y, w = 1.0f - u - v;
    if (mesh.normals != 0) {
        const auto* n = reinterpret_cast<const float3*>(mesh.normals);
        const float3 shading = w * n[tri.x] + u * n[tri.y] + v * n[tri.z];
        hit.normal = normalized(backend::transform_normal(object_to_world, shading));
        if (dot(hit.normal, hit.geometric_normal) < 0.0f) hit.normal = -hit.normal;
    }
    if (mesh.texcoords != 0) {
        const auto* t = reinterpret_cast<const float2*>(mesh.texcoords);
        hit.has_uv = true;
        hit.uv = {w * t[tri.x].x + u * t[tri.y].x + v * t[tri.z].x, w * t[tri.x].y + u * t[tri.y].y + v * t[tri.z].y};
    }
}

}  // namespace tarn::optix::programs
