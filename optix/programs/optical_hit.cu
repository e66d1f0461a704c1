// Module "optical_hit": the closest-hit and any-hit programs of the optical
// pipelines.
#include "common/geometry/constants.h"
#include "optix/programs/device_api.h"
#include "optix/programs/triangle_hit.h"

using namespace tarn::optix;

TARN_OPTIX_PROGRAM(closesthit, radiance) {
    auto* hit = static_cast<tarn::backend::RayHit*>(device::unpack_pointer(device::payload_0(), device::payload_1()));
    float m[12];
    device::object_to_world(m);
    const auto& mesh = *static_cast<const HitGroupData*>(device::sbt_data());
    const unsigned primitive = device::primitive_index();
    programs::fill_triangle_hit(device::launch_params().scene, mesh, primitive, device::instance_id(), m,
                                device::world_ray_origin(), device::world_ray_direction(), device::ray_tmax(), *hit);
    const tarn::float2 b = device::barycentrics();
    programs::interpolate_triangle_attributes(mesh, primitive, b.x, b.y, m, *hit);
}

TARN_OPTIX_PROGRAM(closesthit, shadow) { device::set_payload_0(1); }

// Runs only for rays that ask for it: a medium boundary closer than
// 2 kRayTMin to the ray's start bounds a medium the ray starts in.
TARN_OPTIX_PROGRAM(anyhit, medium_boundary) {
    if (device::ray_tmax() >= 2.0f * tarn::kRayTMin) return;
    const SceneData& s = device::launch_params().scene;
    const int32_t material = static_cast<const HitGroupData*>(device::sbt_data())->material_id;
    const auto* media = reinterpret_cast<const int32_t*>(s.material_medium_ids);
    if (media != nullptr && material >= 0 && static_cast<uint32_t>(material) < s.material_medium_id_count &&
        media[material] >= 0)
        device::ignore_intersection();
}
