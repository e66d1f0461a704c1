// Module "optical_hit": the closest-hit and any-hit programs of the optical
// pipelines.
#include "common/geometry/constants.h"
#include "common/sampling/crossing_look_back.h"
#include "common/sampling/skip_start.h"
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
// far behind the point it skips from): a boundary the ray starts on; and one
// whose start is off its ray over the boundaries off_line_skips says.
TARN_OPTIX_PROGRAM(anyhit, medium_boundary) {
    const bool boundaries_only = programs::looks_for_boundaries_only();
    const SceneData& s = device::launch_params().scene;
    const float least = tarn::look_back_floor(programs::scene_extent(s));
    const tarn::backend::RayHit* off_line = programs::crossing_skip_record();
    const float t = device::ray_tmax();
    const bool in_window = t < 2.0f * tarn::crossing_look_back(device::world_ray_origin(), least);
    if (!boundaries_only && !in_window && off_line == nullptr) return;
    const HitGroupData& mesh = *static_cast<const HitGroupData*>(device::sbt_data());
    const bool boundary = programs::scene_medium_of_material(s, mesh.material_id) >= 0;
    if (boundaries_only || off_line == nullptr) {
        if (boundary != boundaries_only) device::ignore_intersection();
        return;
    }
    if (!boundary) return;
    // The start off the ray, rebuilt from the crossing and the lift its record carries.
    const tarn::float3 crossing = off_line->position;
    const float e = tarn::crossing_look_back(crossing, least);
    tarn::SkipStart start{device::world_ray_origin(), tarn::crossing_plane_reach(e), off_line->position_error};
    float m[12];
    device::object_to_world(m);
    const tarn::float3 n = tarn::normalized(programs::triangle_world_normal(mesh, device::primitive_index(), m));
    if (tarn::off_line_skips(start, crossing, device::world_ray_direction(), e, t, n, off_line->instance_id == 1))
        device::ignore_intersection();
}
