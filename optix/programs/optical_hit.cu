// Module "optical_hit": the closest-hit and any-hit programs of the optical
// pipelines.
#include "common/geometry/constants.h"
#include "optix/programs/device_api.h"
#include "optix/programs/scene_views.h"
#include "optix/programs/triangle_hit.h"

using namespace tarn::optix;

TARN_OPTIX_PROGRAM(closesthit, radiance) { programs::report_closest_triangle_hit(); }

TARN_OPTIX_PROGRAM(closesthit, shadow) { device::set_payload_0(1); }

// Runs only for rays that ask for it: a medium boundary closer than
// 2 kRayTMin to the ray's start bounds a medium the ray starts in.
TARN_OPTIX_PROGRAM(anyhit, medium_boundary) {
    if (device::ray_tmax() >= 2.0f * tarn::kRayTMin) return;
    const SceneData& s = device::launch_params().scene;
    const int32_t material = static_cast<const HitGroupData*>(device::sbt_data())->material_id;
    if (programs::scene_medium_of_material(s, material) >= 0) device::ignore_intersection();
}
