#pragma once
// The hit a closest-hit program reports, filled as the CPU scene fills its
// own: the point along the ray, or from the triangle's corners and
// barycentrics for a long ray, with its rounding bound (surface_point.h), the
// instance's face normal turned toward the
// ray origin (back face noted), the mesh's material, and the primitive's
// index in the scene's state arrays when the record has their offsets.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/affine_transform.h"
#include "common/geometry/ray.h"
#include "common/geometry/surface_point.h"
#include "common/geometry/vector_math.h"
#include "common/scene/table_entry.h"
#include "optix/programs/device_api.h"
#include "optix/programs/optix_ray_query.h"
#include "optix/scene/scene_records.h"

namespace tarn::optix::programs {

// The face normal of the mesh's triangle in world space, unnormalised, with
// the winding Embree gives its face normal.
TARN_HOST_DEVICE inline float3 triangle_world_normal(const HitGroupData& mesh, unsigned primitive,
                                                     const float object_to_world[12]) {
    const auto* vertices = reinterpret_cast<const float3*>(mesh.vertices);
    const int3 tri = reinterpret_cast<const int3*>(mesh.indices)[primitive];
    const float3 v0 = vertices[tri.x], v1 = vertices[tri.y], v2 = vertices[tri.z];
    return backend::transform_normal(object_to_world, cross(v1 - v0, v2 - v0));
}

TARN_HOST_DEVICE inline void fill_triangle_hit(const SceneData& scene, const HitGroupData& mesh, unsigned primitive,
                                               unsigned instance, const float object_to_world[12],
                                               const float3& origin, const float3& direction, float t, float u,
                                               float v, backend::RayHit& hit) {
    const auto* vertices = reinterpret_cast<const float3*>(mesh.vertices);
    const int3 tri = reinterpret_cast<const int3*>(mesh.indices)[primitive];
    const float3 v0 = vertices[tri.x], v1 = vertices[tri.y], v2 = vertices[tri.z];
    hit.hit = true;
    hit.t = t;
    const HitPoint point = surface_hit_point(origin, direction, t, backend::transform_point(object_to_world, v0),
                                     backend::transform_point(object_to_world, v1),
                                     backend::transform_point(object_to_world, v2), u, v,
                                     triangle_magnitude(object_to_world, v0, v1, v2));
    hit.position = point.position;
    hit.primitive_id = static_cast<int32_t>(primitive);
    hit.instance_id = static_cast<int32_t>(instance);
    hit.material_id = mesh.material_id;
    if (scene.instance_primitive_offsets != 0 && table_has_entry(instance, scene.instance_count))
        hit.global_primitive_id =
            reinterpret_cast<const int32_t*>(scene.instance_primitive_offsets)[instance] + hit.primitive_id;
    hit.geometric_normal = normalized(triangle_world_normal(mesh, primitive, object_to_world));
    hit.normal = hit.geometric_normal;
    hit.position_error = surface_error(point.magnitude, hit.geometric_normal);
    if (dot(direction, hit.geometric_normal) > 0.0f) {
        hit.is_back_face = true;
        hit.geometric_normal = -hit.geometric_normal;
        hit.normal = hit.geometric_normal;
    }
}

// The mesh's interpolated attributes at barycentrics (u, v), as the CPU
// scene interpolates them: texture coordinates, and the shading normal from
// the vertex normals, turned to the side of the geometric normal. Without
// neighbour rays the device gives no uv gradients.
TARN_HOST_DEVICE inline void interpolate_triangle_attributes(const HitGroupData& mesh, unsigned primitive, float u,
                                                             float v, const float object_to_world[12],
                                                             backend::RayHit& hit) {
    const int3 tri = reinterpret_cast<const int3*>(mesh.indices)[primitive];
    const float w = 1.0f - u - v;
    if (mesh.texcoords != 0) {
        const auto* t = reinterpret_cast<const float2*>(mesh.texcoords);
        const float2 t0 = t[tri.x], t1 = t[tri.y], t2 = t[tri.z];
        hit.has_uv = true;
        hit.uv = {w * t0.x + u * t1.x + v * t2.x, w * t0.y + u * t1.y + v * t2.y};
    }
    if (mesh.normals != 0) {
        const auto* n = reinterpret_cast<const float3*>(mesh.normals);
        const float3 shading = backend::transform_normal(object_to_world, w * n[tri.x] + u * n[tri.y] + v * n[tri.z]);
        hit.normal = normalized(shading);
        if (dot(hit.normal, hit.geometric_normal) < 0.0f) hit.normal = -hit.normal;
    }
}

// The body of a closest-hit program of the ray query: the hit into the
// caller's record, whose address the two payload words carry.
TARN_HOST_DEVICE inline void report_closest_triangle_hit() {
    backend::RayHit* hit = radiance_record();
    float m[12];
    device::object_to_world(m);
    const tarn::float2 b = device::barycentrics();
    fill_triangle_hit(device::launch_params().scene, *static_cast<const HitGroupData*>(device::sbt_data()),
                      device::primitive_index(), device::instance_id(), m, device::world_ray_origin(),
                      device::world_ray_direction(), device::ray_tmax(), b.x, b.y, *hit);
    interpolate_triangle_attributes(*static_cast<const HitGroupData*>(device::sbt_data()), device::primitive_index(),
                                    b.x, b.y, m, *hit);
}

}  // namespace tarn::optix::programs
