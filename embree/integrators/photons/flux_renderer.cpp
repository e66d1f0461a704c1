/*
 * Runs the photon simulation behind the irradiance maps, from request to result. Scene and request
 * are checked first, then the run's parameters are filled in, the size of its tallies is checked,
 * and the photons are traced into a set of tallies per worker. Each result array is the reduction
 * of one tally member over those sets. Arrays for a split or an absorption budget the run does not
 * keep are left as the result type creates them.
 */
#include "embree/integrators/photons/flux_renderer.h"

#include <cstdio>

#include "common/validation/requests/photon_request_checks.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/integrators/photons/flux_photon_tally.h"
#include "embree/integrators/photons/photon_batches.h"
#include "embree/integrators/photons/photon_trace.h"
#include "embree/integrators/shared/field_program_check.h"

namespace tarn::embree {

results::FluxResult render_flux(const EmbreeSceneManager& scene, const requests::FluxRequest& request,
                       const ProgressCallback& progress) {
    const SceneRays rays = scene.rays("simulating flux");
    scene.require_optical_mode("flux photons");
    const FieldProgramSelection contract = check_field_program_contract(scene, /*raise_constant_to_state=*/false);
    require_photon_bands(scene, request.num_bands);
    validation::check_flux_request(request);
    const int32_t nx = request.nx, ny = request.ny, num_bands = request.num_bands;

    // Preparation assigns just the PhotonRun part of this object. The two cell sizes passed to it
    // are members of FluxRun itself, so that assignment does not overwrite them.
    FluxRun run;
    // The terrain of a map is instance 0.
    static_cast<PhotonRun&>(run) = prepare_photon_run(rays, request, 0, "CPU flux", validation::kFluxExtentMessage,
                                                      run.cell_width, run.cell_height);
    run.nx = nx;
    run.ny = ny;
    run.max_bounces = request.max_bounces;
    run.decompose = request.decompose;
    // Stays 0 in runs without turbid media, which keep no element rows.
    if (run.turbid) run.primitives = scene.n_primitives();
    // Has to follow the settings above: the count depends on the grid, the split, the turbid flag
    // and the number of primitives. Checking here refuses a run that is too large before its
    // tallies are allocated.
    require_photon_tallies("flux tallies", run, FluxTallies::values_for(run));
    std::printf("Forward flux (CPU): %lld photons, grid %dx%d, %d bands, max_bounces_record=%d, %d threads\n",
                static_cast<long long>(request.num_photons), nx, ny, num_bands, request.max_bounces, run.threads);
    // Flushed so that the line shows before the long trace even when the output is buffered.
    std::fflush(stdout);

    const std::vector<FluxTallies> tallies =
        trace_photons<FluxPhotonTally, FluxTallies>(run, request.num_photons, progress);

    results::FluxResult r;
    r.execution = photon_run_record(run, backend::ExecutionWorkflow::optical_flux, "embree.cpu.optical_flux", contract);
    r.nx = nx;
    r.ny = ny;
    r.num_bands = num_bands;
    r.downwelling = reduce_thread_tallies(tallies, &FluxTallies::downwelling);
    r.upwelling = reduce_thread_tallies(tallies, &FluxTallies::upwelling);
    if (run.decompose) {
        r.downwelling_direct = reduce_thread_tallies(tallies, &FluxTallies::downwelling_direct);
        r.downwelling_diffuse = reduce_thread_tallies(tallies, &FluxTallies::downwelling_diffuse);
    }
    if (run.turbid) {
        r.grid = reduce_thread_tallies(tallies, &FluxTallies::grid);
        r.grid_direct = reduce_thread_tallies(tallies, &FluxTallies::grid_direct);
        r.grid_diffuse = reduce_thread_tallies(tallies, &FluxTallies::grid_diffuse);
        r.leaf = reduce_thread_tallies(tallies, &FluxTallies::leaf_primitive);
        const std::vector<float> medium = reduce_thread_tallies(tallies, &FluxTallies::leaf_medium);
        // Media follow the elements in one array, so medium m starts at row P + m. With 1000
        // elements and 4 bands, band 2 of medium 1 is entry (1000 + 1) * 4 + 2 = 4006. Readers of
        // the result need the element count to find the media.
        r.leaf.insert(r.leaf.end(), medium.begin(), medium.end());
        r.terrain = reduce_thread_tallies(tallies, &FluxTallies::terrain);
        r.escaped = reduce_thread_tallies(tallies, &FluxTallies::escaped);
        r.incident = reduce_thread_tallies(tallies, &FluxTallies::incident);
    }
    // Runs last so that it sees the finished sums, including the media appended to the leaf array.
    validation::check_photon_result_range(r, "flux");
    return r;
}

}  // namespace tarn::embree
