#pragma once
// What the energy-balance programs read of the scene record: the face a
// launch index stands for (triangle slot x of instance y, as the drivers'
// grids lay them out), the world triangle of any hit, placed from the
// instance look-up tables by the CPU's rule, and the sky, as the CPU scene
// gives them (the closure and turbid tables are scene_views.h's, the walk's
// query transport_ray_query.h's).

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/geometry/world_triangle.h"
#include "common/illumination/requested_sky.h"
#include "common/scene/table_entry.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/media_probe.h"
#include "common/transport/turbid_scene_tables.h"
#include "optix/programs/device_api.h"
#include "optix/programs/optix_ray_query.h"
#include "optix/programs/scene_views.h"
#include "optix/programs/transport_ray_query.h"
#include "optix/scene/scene_records.h"

namespace tarn::optix::programs {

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
    int32_t mesh = -1;
    backend::WorldTriangle triangle;
};

// The face of launch index (x, y); false for a slot past its mesh's
// triangles, outside the tables, or on a turbid medium's boundary (those
// faces are not balanced).
TARN_HOST_DEVICE inline bool launch_face(const SceneData& s, std::uint32_t x, std::uint32_t y, LaunchFace& face) {
    if (s.instance_primitive_offsets == 0 || s.instance_mesh_ids == 0 || !table_has_entry(y, s.instance_count))
        return false;
    const int32_t mesh = scene_table<int32_t>(s.instance_mesh_ids)[y];
    if (!table_has_entry(mesh, s.mesh_count)) return false;
    if (!table_has_entry(x, scene_table<std::uint32_t>(s.mesh_triangle_counts)[mesh])) return false;
    const int64_t primitive = int64_t{scene_table<int32_t>(s.instance_primitive_offsets)[y]} + x;
    if (!table_has_entry(primitive, s.primitive_count)) return false;
    face.primitive = static_cast<int32_t>(primitive);
    face.material = scene_table<int32_t>(s.mesh_material_ids)[mesh];
    face.mesh = mesh;
    if (scene_medium_of_material(s, face.material) >= 0) return false;
    face.triangle = instance_triangle(s, y, x);
    return true;
}

// The sky of a request over the scene's own: the caller's per-band radiance
// and directional table (either may be null).
TARN_HOST_DEVICE inline RequestedSky scene_requested_sky(const SceneData& s, int32_t bands,
                                                         const float* directional_table,
                                                         const float* diffuse_radiance) {
    RequestedSky sky;
    sky.n_bands = bands;
    sky.directional_table = directional_table;
    sky.diffuse_radiance = diffuse_radiance;
    sky.scene_table = scene_table<float>(s.spectral_params);
    sky.scene_table_size = s.spectral_param_count > 0 ? static_cast<std::size_t>(s.spectral_param_count) : 0;
    sky.scene_bands = s.band_count;
    sky.scene_sky.uniform_offset = s.sky_spectral_offset;
    sky.scene_sky.directional_offset = s.directional_sky_spectral_offset;
    sky.scene_sky.hosek_wilkie_offset = s.analytic_sky_spectral_offset;
    sky.scene_sky.sun_direction = {s.sun_direction[0], s.sun_direction[1], s.sun_direction[2]};
    return sky;
}

// A walk that could not be followed: its fault word into the launch's
// transport status (when the driver gave one), as the CPU raises it.
TARN_HOST_DEVICE inline void report_transport_fault(const LaunchParams& p, uint32_t fault) {
    if (p.has_transport_status != 0) device::atomic_or(reinterpret_cast<unsigned*>(p.transport_status), fault);
}

}  // namespace tarn::optix::programs
