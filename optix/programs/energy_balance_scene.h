#pragma once
// What the energy-balance programs read of the scene record: the face a
// launch index stands for (triangle slot x of instance y, as the drivers'
// grids lay them out) and the world triangle of any hit, placed from the
// instance look-up tables by the CPU's rule.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/ray.h"
#include "common/geometry/world_triangle.h"
#include "optix/scene/scene_records.h"

namespace tarn::optix::programs {

template <class T>
TARN_HOST_DEVICE inline const T* scene_table(std::uint64_t address) {
    return reinterpret_cast<const T*>(address);
}

// Triangle `triangle` of instance `instance`'s mesh in the world; the
// caller keeps both within the look-up tables.
TARN_HOST_DEVICE inline backend::WorldTriangle instance_triangle(const SceneData& s, std::uint32_t instance,
                                                                 std::uint32_t triangle) {
    const int32_t mesh = scene_table<int32_t>(s.instance_mesh_ids)[instance];
    const auto* vertices = reinterpret_cast<const float3*>(scene_table<std::uint64_t>(s.mesh_vertex_buffers)[mesh]);
    const int3 tri = reinterpret_cast<const int3*>(scene_table<std::uint64_t>(s.mesh_index_buffers)[mesh])[triangle];
    return backend::world_triangle(scene_table<float>(s.instance_transforms) + 12u * instance, vertices[tri.x],
                                   vertices[tri.y], vertices[tri.z]);
}

// The world triangle of a closest hit.
TARN_HOST_DEVICE inline backend::WorldTriangle hit_triangle(const SceneData& s, const backend::RayHit& hit) {
    return instance_triangle(s, static_cast<std::uint32_t>(hit.instance_id), static_cast<std::uint32_t>(hit.primitive_id));
}

struct LaunchFace {
    int32_t primitive = -1;  // in the scene's state arrays
    int32_t material = -1;
    backend::WorldTriangle triangle;
};

// The face of launch index (x, y); false for a slot past its mesh's
// triangles, outside the tables, or on a turbid medium's boundary (those
// faces are not balanced).
TARN_HOST_DEVICE inline bool launch_face(const SceneData& s, std::uint32_t x, std::uint32_t y, LaunchFace& face) {
    if (s.instance_primitive_offsets == 0 || s.instance_mesh_ids == 0 || y >= s.instance_count) return false;
    const int32_t mesh = scene_table<int32_t>(s.instance_mesh_ids)[y];
    if (mesh < 0 || static_cast<std::uint32_t>(mesh) >= s.mesh_count) return false;
    if (x >= scene_table<std::uint32_t>(s.mesh_triangle_counts)[mesh]) return false;
    const int64_t primitive = int64_t{scene_table<int32_t>(s.instance_primitive_offsets)[y]} + x;
    if (primitive >= s.primitive_count) return false;
    face.primitive = static_cast<int32_t>(primitive);
    face.material = scene_table<int32_t>(s.mesh_material_ids)[mesh];
    if (s.material_medium_ids != 0 && face.material >= 0 && static_cast<std::uint32_t>(face.material) < s.material_count &&
        scene_table<int32_t>(s.material_medium_ids)[face.material] >= 0)
        return false;
    face.triangle = instance_triangle(s, y, x);
    return true;
}

}  // namespace tarn::optix::programs
