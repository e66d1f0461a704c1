// Module "optical_hit": the closest-hit programs of the optical pipelines.
#include "optix/programs/device_api.h"
#include "optix/programs/triangle_hit.h"

using namespace tarn::optix;

TARN_OPTIX_PROGRAM(closesthit, radiance) {
    auto* hit = static_cast<tarn::backend::RayHit*>(device::unpack_pointer(device::payload_0(), device::payload_1()));
    float m[12];
    device::object_to_world(m);
    programs::fill_triangle_hit(device::launch_params().scene, *static_cast<const HitGroupData*>(device::sbt_data()), device::primitive_index(),
                                device::instance_id(), m, device::world_ray_origin(), device::world_ray_direction(),
                                device::ray_tmax(), *hit);
    programs::interpolate_triangle_attributes(*static_cast<const HitGroupData*>(device::sbt_data()),
                                              device::primitive_index(), device::barycentrics(), m, *hit);
}

TARN_OPTIX_PROGRAM(closesthit, shadow) { device::set_payload_0(1); }
