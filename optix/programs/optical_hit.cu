// Module "optical_hit": the closest-hit and any-hit programs of the optical
// pipelines.
#include "common/geometry/constants.h"
#include "common/sampling/crossing_look_back.h"
#include "optix/programs/device_api.h"
#include "optix/programs/optix_ray_query.h"
#include "optix/programs/scene_views.h"
#include "optix/programs/triangle_hit.h"

using namespace tarn::optix;

TARN_OPTIX_PROGRAM(closesthit, radiance) { programs::report_closest_triangle_hit(); }

TARN_OPTIX_PROGRAM(closesthit, shadow) { device::set_payload_0(1); }

// Runs only for rays that ask for it: a query for medium boundaries alone
// passes over every other surface; a skipping query over a medium boundary
// closer to its start than twice the start's look-back (the start lies that
// far behind the point it skips from): a boundary the ray starts on.
TARN_OPTIX_PROGRAM(anyhit, medium_boundary) {
    const bool boundaries_only = programs::looks_for_boundaries_only();
    const SceneData& s = device::launch_params().scene;
    const float least = tarn::look_back_floor(programs::scene_extent(s));
    if (!boundaries_only && device::ray_tmax() >= 2.0f * tarn::crossing_look_back(device::world_ray_origin(), least))
        return;
    const int32_t material = static_cast<const HitGroupData*>(device::sbt_data())->material_id;
    if ((programs::scene_medium_of_material(s, material) >= 0) != boundaries_only) device::ignore_intersection();
}
