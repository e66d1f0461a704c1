/*
 * Gathers what the leaf walks read into one run: the ray query, media tables, closures, sky, sun
 * and the longwave temperature and emissivity sources. Nothing is traced here. The scene and
 * request tables are borrowed by pointer, while shortwave materials compiled for this run are
 * owned by it.
 */
#include "embree/integrators/thermal/leaf_rrt_ray_sampling.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

LeafRRTRun make_leaf_rrt_run(const SceneRays& rays, const requests::LeafRRTRequest& params) {
    const EmbreeSceneManager& scene = rays.scene();
    LeafRRTRun run;
    run.rays = rays;
    run.params = &params;
    LeafRRTWalk& w = run.walk;
    w.query.rays = rays;
    w.tables = turbid_scene_tables(scene);
    // The closure view is built on the heap copy behind the shared pointer, not on the local
    // optional, so it stays valid when the run is returned or copied.
    if (std::optional<CompiledSceneFields> shortwave = scene.shortwave_fields_for(params.thermal_mode)) {
        run.shortwave = std::make_shared<const CompiledSceneFields>(std::move(*shortwave));
        w.closures = scene.closure_view(*run.shortwave);
    } else {
        w.closures = scene.closure_view();
    }
    w.sky = make_requested_sky(scene, params.n_bands, params.sky_directional_table.or_null(),
                               params.sky_diffuse_radiance.or_null());
    w.sun_direction = normalized(params.sun_direction);
    w.sun_irradiance = params.sun_irradiance.or_null();
    // The band count is capped by the number of sun values: 8 bands with 3 values search only 3,
    // so the lookup stays inside the array.
    w.sunlit_band = transport::leaf_rrt_sunlit_band(
        w.sun_irradiance, static_cast<int32_t>(std::min<int64_t>(params.n_bands, params.sun_irradiance.size)));
    w.thermal_mode = params.thermal_mode;
    w.max_depth = params.max_depth;
    transport::LeafRRTLongwave& l = w.longwave;
    l.instance_lw_radiance = params.instance_lw_radiance.or_null();
    l.instance_emissivity = params.instance_emissivity.or_null();
    l.instance_count = scene.num_instances();
    // Request values and the scene's published state are both passed on with their counts; no
    // choice between them is made here.
    l.request_temperatures = params.primitive_temperatures;
    l.request_emissivities = params.primitive_emissivities;
    l.request_values = params.n_primitive_values;
    const PrimitiveState& state = scene.primitive_state();
    l.scene_temperatures = PrimitiveState::published(state.temperatures);
    l.scene_temperature_count = PrimitiveState::published_count(state.temperatures);
    l.scene_emissivities = PrimitiveState::published(state.emissivities);
    l.scene_emissivity_count = PrimitiveState::published_count(state.emissivities);
    return run;
}

}  // namespace tarn::embree
