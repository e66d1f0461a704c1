/*
 * Binds the scene's query, tables, closures and sky to the caller's inputs for the multiband
 * walks. The geometry table is kept by address and also sets the primitive count, so it must
 * outlive the run.
 */
#include "embree/integrators/thermal/multiband_path_sample.h"

#include "embree/embree_scene_manager.h"

namespace tarn::embree {

MultibandRun make_multiband_run(const SceneRays& rays, const std::vector<backend::PrimitiveGeometry>& geometry,
                                const MultibandRadiationInputs& inputs) {
    const EmbreeSceneManager& scene = rays.scene();
    MultibandRun run;
    run.query.rays = rays;
    run.tables = turbid_scene_tables(scene);
    run.closures = scene.closure_view();
    run.faces.geometry = &geometry;
    run.n_primitives = static_cast<int32_t>(geometry.size());
    run.in = inputs;
    run.sky = make_requested_sky(scene, inputs.n_bands, inputs.sky_directional_table, inputs.sky_diffuse_radiance);
    return run;
}

}  // namespace tarn::embree
