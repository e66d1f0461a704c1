/*
 * Runs the forward photon simulation that yields absorption per grid cell, layer and band, and on
 * request BRF, per-leaf and budget values. Checks of scene and request come first, then the run is
 * filled in from the request, its sizes are checked, and the photons are traced into separate
 * tallies per worker. These are reduced into the result one array at a time. The same path serves
 * runs with and without BRF directions; the difference shows in the run's settings and in the
 * workflow recorded with the result.
 */
#include "embree/integrators/photons/forward_renderer.h"

#include <cstdio>
#include <stdexcept>

#include "common/geometry/vector_math.h"
#include "common/validation/device_indexing.h"
#include "common/validation/requests/photon_request_checks.h"
#include "common/validation/value_rules.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/integrators/photons/forward_photon_tally.h"
#include "embree/integrators/photons/photon_batches.h"
#include "embree/integrators/photons/photon_trace.h"
#include "embree/integrators/shared/field_program_check.h"

namespace tarn::embree {

results::ForwardResult render_forward(const EmbreeSceneManager& scene, const requests::ForwardRequest& request,
                             const ProgressCallback& progress) {
    const SceneRays rays = scene.rays("simulating a radiation field");
    scene.require_optical_mode("forward photons");
    // Comes before the remaining request checks and before the request's arrays are read further
    // down.
    validation::check_forward_arrays(request);
    const FieldProgramSelection contract = check_field_program_contract(scene, /*raise_constant_to_state=*/false);
    require_photon_bands(scene, request.num_bands);
    validation::check_forward_request(request, scene.num_instances());
    const int32_t nx = request.nx, ny = request.ny, num_bands = request.num_bands;
    // A negative count is treated as none. The pointer below is then null as well, so count and
    // pointer agree on whether there are directions.
    const int32_t num_brf_dirs = request.num_brf_dirs > 0 ? request.num_brf_dirs : 0;
    const float* brf_directions = num_brf_dirs > 0 ? request.brf_directions : nullptr;

    ForwardRun run;
    static_cast<PhotonRun&>(run) = prepare_photon_run(rays, request, request.terrain_instance_id, "CPU fwd",
                                                      validation::kForwardExtentMessage, run.cx, run.cy);
    run.nx = nx;
    run.ny = ny;
    // Heights are layer boundaries, one more than the layers between them: 11 heights make 10
    // layers.
    run.layers = request.layer_height_count - 1;
    run.layer_heights = request.layer_heights;
    // Borrowed from the request, not copied; the request outlives the run, which ends with this
    // call.
    run.brf_directions = brf_directions;
    run.num_brf_dirs = num_brf_dirs;
    // Leaf collisions look up a ready unit vector for each direction, and they occur in turbid
    // runs alone. Directions are packed as x, y, z, so direction 2 starts at float 6.
    if (run.turbid) {
        for (int32_t j = 0; j < run.num_brf_dirs; ++j)
            run.brf_units.push_back(transport::brf_unit_direction(brf_directions + 3 * j));
    }
    run.per_leaf = request.per_leaf;
    // Element rows are sized just for runs that ask for them.
    if (run.per_leaf) run.triangle_count = scene.n_primitives();
    // Every grid entry is addressed by a signed 32-bit index on the devices.
    const uint64_t grid = backend::checked_product(
        "forward grid", {static_cast<uint64_t>(nx), static_cast<uint64_t>(ny), static_cast<uint64_t>(run.layers),
                         static_cast<uint64_t>(num_bands)});
    // The product is formed in 64 bits and compared before allocation. A grid of 1000 by 1000 by
    // 50 with 40 bands has 2,000,000,000 entries and fits a signed 32-bit index; with 50 bands it
    // has 2,500,000,000 and does not.
    if (grid > kMaxDeviceIndexedCount)
        throw std::overflow_error("forward grid element count exceeds signed device index range");
    // Must come after the grid, layer, direction and leaf settings, from which the number of
    // values is worked out.
    require_photon_tallies("forward tallies", run, ForwardTallies::values_for(run));
    std::printf("Forward fPAR (CPU): %lld photons, grid %dx%dx%d, %d bands, %d threads\n",
                static_cast<long long>(request.num_photons), nx, ny, run.layers, num_bands, run.threads);
    std::fflush(stdout);

    // The tallies come back as a set for each worker, so the photons need no locking between them;
    // the sums are formed below.
    const std::vector<ForwardTallies> tallies =
        trace_photons<ForwardPhotonTally, ForwardTallies>(run, request.num_photons, progress);
    // Names the workflow by what was asked for: a single BRF direction is enough to record the run
    // as a BRF run, although the absorption grid is returned too.
    const bool brf = num_brf_dirs > 0;
    results::ForwardResult r;
    r.execution = photon_run_record(
        run, brf ? backend::ExecutionWorkflow::optical_brf : backend::ExecutionWorkflow::optical_forward,
        brf ? "embree.cpu.optical_brf" : "embree.cpu.optical_forward", contract);

    r.grid = reduce_thread_tallies(tallies, &ForwardTallies::grid);
    if (run.turbid) {
        r.grid_direct = reduce_thread_tallies(tallies, &ForwardTallies::grid_direct);
        r.grid_diffuse = reduce_thread_tallies(tallies, &ForwardTallies::grid_diffuse);
    }
    if (run.per_leaf) {
        r.leaf = reduce_thread_tallies(tallies, &ForwardTallies::leaf);
        // Media are appended after the elements, as rows of one value per band. With 500 elements
        // and 3 bands, medium 0 starts at entry 1500. A turbid run without per-leaf output does
        // not return them.
        if (run.turbid) {
            const std::vector<float> medium = reduce_thread_tallies(tallies, &ForwardTallies::medium);
            r.leaf.insert(r.leaf.end(), medium.begin(), medium.end());
        }
    }
    // The escaped and incident power are returned for turbid runs, where together with the
    // absorbed parts they let a caller check the power budget.
    if (run.turbid) {
        r.escaped = reduce_thread_tallies(tallies, &ForwardTallies::escaped);
        r.incident = reduce_thread_tallies(tallies, &ForwardTallies::incident);
    }
    r.brf = reduce_thread_tallies(tallies, &ForwardTallies::brf);
    r.albedo = reduce_thread_tallies(tallies, &ForwardTallies::albedo);
    r.terrain = reduce_thread_tallies(tallies, &ForwardTallies::terrain);
    r.nx = nx;
    r.ny = ny;
    r.layers = run.layers;
    r.bands = num_bands;
    // Placed after the last array is filled, so that the check covers the whole result before it
    // is handed out.
    validation::check_photon_result_range(r, "forward");
    return r;
}

}  // namespace tarn::embree
