#pragma once
// What the energy-balance programs read of the scene record: the face a
// launch index stands for (triangle slot x of instance y, as the drivers'
// grids lay them out), the world triangle of any hit, placed from the
// instance look-up tables by the CPU's rule, and the closure, turbid and sky
// tables with the turbid walk's query, as the CPU scene gives them.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/geometry/world_triangle.h"
#include "common/illumination/requested_sky.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/media_probe.h"
#include "common/transport/turbid_scene_tables.h"
#include "optix/programs/device_api.h"
#include "optix/programs/optix_ray_query.h"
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
    int32_t mesh = -1;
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
    face.mesh = mesh;
    if (s.material_medium_ids != 0 && face.material >= 0 && static_cast<std::uint32_t>(face.material) < s.material_count &&
        scene_table<int32_t>(s.material_medium_ids)[face.material] >= 0)
        return false;
    face.triangle = instance_triangle(s, y, x);
    return true;
}

// The closure tables of the scene record. Registered surfaces read their
// compiled rows: the record carries no field-program profile.
TARN_HOST_DEVICE inline ClosureSceneView scene_closure_view(const SceneData& s) {
    ClosureSceneView v;
    FieldTableView& f = v.fields;
    f.descriptors = scene_table<FieldDescriptor>(s.field_descriptors);
    f.descriptor_count = static_cast<int32_t>(s.field_descriptor_count);
    f.constants = scene_table<float>(s.spectral_params);
    f.constant_count = s.spectral_param_count;
    f.textures = scene_table<Texture2DResource>(s.texture_resources);
    f.texture_count = static_cast<int32_t>(s.texture_resource_count);
    f.texels = scene_table<float>(s.texture_values);
    f.texel_count = static_cast<int32_t>(s.texture_value_count);
    f.wavelengths = scene_table<float>(s.texture_wavelengths);
    f.wavelength_count = static_cast<int32_t>(s.texture_wavelength_count);
    f.validity = scene_table<std::uint8_t>(s.texture_validity);
    f.validity_count = static_cast<int32_t>(s.texture_validity_count);
    f.state_resources = scene_table<StateFieldResource>(s.state_resources);
    f.state_resource_count = static_cast<int32_t>(s.state_resource_count);
    f.state_values = scene_table<float>(s.state_values);
    f.state_value_count = static_cast<int32_t>(s.state_value_count);
    v.materials = scene_table<MaterialData>(s.materials);
    v.material_count = static_cast<int32_t>(s.material_count);
    v.optical = scene_table<CompiledOpticalProperty>(s.optical_properties);
    v.optical_count = static_cast<int32_t>(s.optical_property_count);
    v.thermal = scene_table<CompiledThermalProperty>(s.thermal_properties);
    v.thermal_count = static_cast<int32_t>(s.thermal_property_count);
    v.band_count = s.band_count;
    v.band_wavelengths = scene_table<float>(s.band_wavelengths);
    v.band_wavelength_count = s.band_wavelengths != 0 ? s.band_count : 0;
    for (int k = 0; k < 6; ++k) v.process_bindings[static_cast<std::size_t>(k)] = s.process_state_bindings[k];
    return v;
}

// The turbid walk's tables of the scene record.
TARN_HOST_DEVICE inline transport::TurbidSceneTables scene_turbid_tables(const SceneData& s) {
    transport::TurbidSceneTables t;
    t.media = scene_table<OpticalTurbidMediumData>(s.optical_turbid_media);
    t.media_count = static_cast<int32_t>(s.optical_turbid_medium_count);
    t.material_media = scene_table<int32_t>(s.material_medium_ids);
    t.material_count = t.material_media != nullptr ? static_cast<int32_t>(s.material_count) : 0;
    t.num_repetitions = s.repetitions;
    t.tile_width = s.scene_size_x;
    t.tile_height = s.scene_size_y;
    t.min_z = s.scene_min[2];
    t.max_z = s.scene_max[2];
    for (int32_t k = 0; k < t.media_count; ++k)
        t.has_homogeneous = t.has_homogeneous || t.media[k].medium_kind == kHomogeneousMediumKind;
    t.spectral = scene_table<float>(s.spectral_params);
    t.spectral_size = s.spectral_param_count > 0 ? static_cast<std::size_t>(s.spectral_param_count) : 0;
    t.bands = s.band_count;
    return t;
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
    sky.scene_sky.uniform_offset = s.sky_spectral_offset;
    sky.scene_sky.directional_offset = s.directional_sky_spectral_offset;
    sky.scene_sky.hosek_wilkie_offset = s.analytic_sky_spectral_offset;
    sky.scene_sky.sun_direction = {s.sun_direction[0], s.sun_direction[1], s.sun_direction[2]};
    return sky;
}

// The turbid walk's query over the family's radiance records: closest hits
// (a boundary at the origin is stepped over by the walk itself) and the
// media around a point by closest-hit probing.
struct EnergyBalanceTransportQuery {
    OptixRayQuery rays;
    const transport::TurbidSceneTables* tables = nullptr;

    TARN_HOST_DEVICE backend::RayHit trace(const float3& origin, const float3& direction, float t_min, bool) const {
        return rays.closest(origin, direction, t_min, kRayTMax);
    }
    TARN_HOST_DEVICE uint32_t media_containing(const float3& origin, const float3& direction, float,
                                               transport::ActiveTurbidMedia& out) const {
        out = transport::ActiveTurbidMedia{};
        return transport::probe_media_containing(
            *tables, origin, direction, [&](const float3& p) { return rays.closest(p, direction, kRayTMin, kRayTMax); },
            out);
    }
};

// A walk that could not be followed: its fault word into the launch's
// transport status (when the driver gave one), as the CPU raises it.
TARN_HOST_DEVICE inline void report_transport_fault(const LaunchParams& p, uint32_t fault) {
    if (p.has_transport_status != 0) device::atomic_or(reinterpret_cast<unsigned*>(p.transport_status), fault);
}

}  // namespace tarn::optix::programs
