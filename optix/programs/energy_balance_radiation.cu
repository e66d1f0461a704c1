// Module "energy_balance_radiation": the energy-balance family's programs.
// Single band: one launch index per (triangle slot, instance, sample
// column); each adds the irradiance its samples bring to the face, by the
// CPU's rule over the device's queries. The multiband program with the
// family's miss and closest hit: optix/programs/energy_balance_mesh_entries.h;
// the turbid leaf radiative transfer: optix/programs/leaf_rrt_launch.h.
#include "common/transport/energy_balance_sample.h"
#include "optix/programs/device_api.h"
#include "optix/programs/energy_balance_mesh_entries.h"
#include "optix/programs/energy_balance_scene.h"
#include "optix/programs/launch_batch_index.h"
#include "optix/programs/leaf_rrt_launch.h"
#include "optix/programs/optix_ray_query.h"

namespace tarn::optix::programs {
namespace {

// The scene as the shared energy-balance samples see it; the family's
// tables hold radiance records only, so the occlusion test uses them too.
struct EnergyBalanceView {
    const SceneData& scene;
    OptixRayQuery rays;
    float3 sun;

    TARN_HOST_DEVICE backend::RayHit closest(const float3& o, const float3& d) const {
        return rays.closest(o, d, kOffsetRayTMin, kRayTMax);
    }
    TARN_HOST_DEVICE bool sun_blocked(const float3& o) const {
        return rays.blocked(o, sun, kOffsetRayTMin, kRayTMax);
    }
    TARN_HOST_DEVICE backend::WorldTriangle triangle(const backend::RayHit& hit) const {
        return hit_triangle(scene, hit);
    }
};

TARN_HOST_DEVICE void balance_launch_face() {
    const LaunchParams& p = device::launch_params();
    const SceneData& s = p.scene;
    LaunchFace face;
    if (p.samples_per_element < 1 || p.eb_top == 0 || !launch_face(s, grid_index_x(p), grid_index_y(p), face))
        return;
    transport::SingleBandLight light = transport::single_band_light(
        p.eb_band_type, p.sun_irradiance, p.sky_diffuse_radiance, p.sky_longwave_radiance,
        {p.sun_direction[0], p.sun_direction[1], p.sun_direction[2]});
    light.primitives = static_cast<int32_t>(s.primitive_count);
    if (light.longwave) {
        light.materials = scene_table<MaterialData>(s.materials);
        light.material_count = static_cast<int32_t>(s.material_count);
        light.temperatures = scene_table<float>(s.primitive_temperatures);
        light.temperature_count = static_cast<int32_t>(s.primitive_temperature_count);
        light.emissivities = scene_table<float>(s.primitive_emissivities);
        light.emissivity_count = static_cast<int32_t>(s.primitive_emissivity_count);
    }
    light.albedos = scene_table<float>(p.eb_albedos);
    const EnergyBalanceView view{s, {s.traversable, kRadianceRay}, light.sun_direction};
    // A launch one sample deep sums each face's samples in the CPU's order.
    float top = 0.0f, bottom = 0.0f;
    float* back = p.eb_bottom != 0 ? &bottom : nullptr;
    const unsigned depth = grid_depth(p);
    for (unsigned k = grid_index_z(p); k < static_cast<unsigned>(p.samples_per_element); k += depth)
        transport::add_single_band_sample(light, view, face.triangle, face.primitive, static_cast<int32_t>(k),
                                          p.samples_per_element, top, back);
    device::atomic_add(reinterpret_cast<float*>(p.eb_top) + face.primitive, top);
    if (back != nullptr) device::atomic_add(reinterpret_cast<float*>(p.eb_bottom) + face.primitive, bottom);
}

}  // namespace
}  // namespace tarn::optix::programs

TARN_OPTIX_PROGRAM(raygen, eb_rrt) { tarn::optix::programs::balance_launch_face(); }

TARN_OPTIX_PROGRAM(raygen, turbid_leaf_rrt) { tarn::optix::programs::trace_launch_leaf_sample(); }
