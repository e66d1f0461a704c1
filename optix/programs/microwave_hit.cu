// Module "microwave_hit": the closest hit of the microwave pipelines, the
// surface's distance, its point and that point's rounding bound, its normal as the mesh has it (outward for a
// vegetation volume) and its scene material.
#include "optix/programs/device_api.h"
#include "optix/programs/microwave_scene_view.h"
#include "optix/programs/triangle_hit.h"

using namespace tarn::optix;

TARN_OPTIX_PROGRAM(closesthit, mw_radiance) {
    auto* record =
        static_cast<programs::MicrowaveTraceRecord*>(device::unpack_pointer(device::payload_0(), device::payload_1()));
    float m[12];
    device::object_to_world(m);
    // No state-array offsets: the microwave programs read none.
    const SceneData no_state{};
    tarn::backend::RayHit hit;
    const tarn::float2 b = device::barycentrics();
    programs::fill_triangle_hit(no_state, *static_cast<const HitGroupData*>(device::sbt_data()),
                                device::primitive_index(), device::instance_id(), m, device::world_ray_origin(),
                                device::world_ray_direction(), device::ray_tmax(), b.x, b.y, hit);
    record->hit.hit = true;
    record->hit.t = hit.t;
    record->hit.position = hit.position;
    record->hit.position_error = hit.position_error;
    record->hit.normal = hit.is_back_face ? -hit.geometric_normal : hit.geometric_normal;
    record->material = hit.material_id;
}
