/*
 * Prepares the state that forward and flux photons share, guards the memory for their tallies and
 * writes the record of the finished run. The preparation checks the scene before it fills the run,
 * and settles the thread count that the tally check and the tracing rely on. The record measures
 * from run.start, which the tracing sets, so it is made after the photons are traced.
 */
#include "embree/integrators/photons/photon_run.h"

#include "common/validation/band_count.h"
#include "common/validation/requests/photon_request_checks.h"
#include "common/validation/value_rules.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/photons/forward_photon_source.h"
#include "common/environment/max_depth_override.h"
#include "embree/integrators/shared/worker_team.h"

namespace tarn::embree {

void require_photon_bands(const EmbreeSceneManager& scene, int32_t num_bands) {
    backend::require_bands_within_scene("num_bands", num_bands, scene.num_bands());
}

PhotonRun prepare_photon_run(const SceneRays& rays, const requests::PhotonRequest& s,
                             int32_t terrain_instance_id, const char* depth_tag, const char* extent_message,
                             float& cell_x, float& cell_y) {
    const EmbreeSceneManager& scene = rays.scene();
    PhotonRun run;
    run.max_depth = backend::apply_max_depth_override(s.max_depth, depth_tag);
    const validation::PhotonMapExtent extent =
        validation::photon_map_extent(scene.repetition(), scene.sensor(), extent_message);
    scene.check_spectral_reads(HostScene::SpectralReads::everything);
    scene.check_scene_light(HostScene::LightReads::sun_and_sky, s.num_bands);
    // The run and its query each get a copy of the rays, which is why the batches set the walk
    // stop on both.
    run.rays = rays;
    run.closures = scene.closure_view();
    run.constant_surfaces = std::make_shared<const surface::ConstantSurfaceOptics>(run.closures);
    // The raw pointer stays valid when the run is copied or returned, because each copy shares
    // ownership of the table on the heap.
    run.closures.constant_surfaces = run.constant_surfaces.get();
    run.query.rays = rays;
    run.tables = turbid_scene_tables(scene);
    run.bands = s.num_bands;
    cell_x = extent.x / static_cast<float>(s.nx);
    cell_y = extent.y / static_cast<float>(s.ny);
    // Multiplied back from the rounded cell width, so photons start over the same extent that the
    // cells cover, even if it differs from extent.x in the last digit.
    run.extent_x = static_cast<float>(s.nx) * cell_x;
    run.extent_y = static_cast<float>(s.ny) * cell_y;
    // Bounded scenes receive the light on their own footprint, whatever the map's extent.
    run.area_per_photon = forward_source_area_per_photon(scene, run.extent_x, run.extent_y, s.num_photons);
    validation::check_photon_light_range(forward_source_view(scene), s.num_bands, run.extent_x, run.extent_y,
                                         s.prob_sun);
    run.prob_sun = s.prob_sun;
    run.rr_depth = s.rr_depth;
    run.terrain_instance_id = terrain_instance_id;
    // No media selects the surface tracer and leaves the turbid tallies unallocated.
    run.turbid = run.tables.media_count > 0;
    run.has_homogeneous = run.tables.has_homogeneous;
    run.media = run.tables.media_count;
    run.threads = resolve_thread_count(s.num_threads);
    return run;
}

void require_photon_tallies(const char* what, const PhotonRun& run, uint64_t values_per_tally) {
    // One set per worker plus one for the reduction: 8 threads with 1000 values each ask for 9 *
    // 1000 doubles. The product is checked, so a huge request cannot wrap round to a small one.
    backend::require_allocation(
        what, backend::checked_product(what, {static_cast<uint64_t>(run.threads) + 1, values_per_tally}),
        sizeof(double));
}

backend::ExecutionRecord photon_run_record(const PhotonRun& run, backend::ExecutionWorkflow workflow,
                                           const char* executor, const FieldProgramSelection& contract) {
    backend::ExecutionRecord e = cpu_execution_record(workflow, executor);
    fill_provenance(e, contract);
    e.pipeline_create_jit_seconds = 0.0;
    // Counted in whole nanoseconds, then divided by 1e9 to give seconds with their fraction.
    e.dispatch_seconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - run.start).count() /
        1e9;
    return e;
}

}  // namespace tarn::embree
