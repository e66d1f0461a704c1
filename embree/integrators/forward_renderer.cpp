/*
 * Validates a forward photon run, traces it on worker threads and gathers the absorbed power, BRF
 * and budget tallies into one result. The checks on the arguments come first, then a ForwardRun is
 * filled with the grid, source and scene data that the workers share read-only. Its sizes decide
 * how much each worker's tallies allocate, so it must be complete before they are built. Scenes
 * with optical turbid media take a different tracer and fill extra outputs. Each worker adds to
 * its own tallies, which are reduced once tracing is over.
 */
#include "embree/integrators/forward_renderer.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "common/geometry/vector_math.h"
#include "common/validation/device_indexing.h"
#include "common/validation/value_rules.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/field_program_check.h"
#include "embree/integrators/forward_photon_source.h"
#include "embree/integrators/forward_photons.h"
#include "embree/integrators/max_depth_override.h"
#include "embree/integrators/photon_batches.h"

namespace tarn::embree {

ForwardResult render_forward(const EmbreeSceneManager& scene, int32_t nx, int32_t ny,
                             const std::vector<float>& layer_heights, int64_t num_photons, int32_t num_bands,
                             bool per_leaf, float prob_sun, const float* brf_directions, int32_t num_brf_dirs,
                             int32_t max_depth, int32_t rr_depth, int32_t num_threads, const ProgressCallback& progress,
                             int32_t terrain_instance_id) {
    const FieldProgramSelection contract = check_field_program_contract(scene, /*raise_constant_to_state=*/false);
    // The override comes before the range check below, so an overridden depth is validated as
    // well.
    max_depth = apply_max_depth_override(max_depth, "CPU fwd");
    if (layer_heights.size() < 2) throw std::runtime_error("layer_heights must have at least 2 entries");
    // The grid index and the cell sizes need at least one cell and band.
    if (nx < 1 || ny < 1 || num_bands < 1)
        throw std::invalid_argument("forward grid size and band count must be at least 1");
    if (num_brf_dirs > 0 && brf_directions == nullptr)
        throw std::invalid_argument("BRF directions must hold num_brf_dirs triples");
    // No photon, or none that may scatter, tallies nothing: all zeros.
    if (num_photons <= 0) throw std::invalid_argument("forward photon count must be positive");
    // Both tracers loop while depth < max_depth, so a limit of 0 would trace no event.
    backend::require_at_least("max_depth", max_depth, 1);
    backend::require_in_range("prob_sun", prob_sun, 0.0, 1.0);
    for (std::size_t k = 0; k < layer_heights.size(); ++k) {
        // ForwardRun::cell_index searches half-open intervals between neighbouring heights, so
        // equal or falling heights would leave a layer that no point can fall in.
        if (!std::isfinite(layer_heights[k]) || (k > 0 && !(layer_heights[k] > layer_heights[k - 1])))
            throw std::invalid_argument("layer_heights must be finite and strictly increasing");
    }
    for (int32_t j = 0; j < num_brf_dirs; ++j)
        backend::require_direction("each brf_directions triple",
                                   {brf_directions[3 * j], brf_directions[3 * j + 1], brf_directions[3 * j + 2]});
    // A negative id means no terrain tally, so only ids from 0 up are checked against the scene.
    if (terrain_instance_id >= 0) backend::require_index("terrain_instance_id", terrain_instance_id, scene.num_instances());
    scene.check_spectral_references();
    scene.check_material_optics();

    ForwardRun run;
    run.scene = &scene;
    run.closures = scene.closure_view();
    run.nx = nx;
    run.ny = ny;
    run.layers = static_cast<int32_t>(layer_heights.size()) - 1;
    run.bands = num_bands;
    // Borrows the caller's heights, as it does the BRF directions below; `run` does not outlive
    // this call.
    run.layer_heights = layer_heights.data();
    const RepetitionSettings& tile = scene.repetition();
    const bool tiled = tile.scene_x_size > 0.0f && tile.scene_y_size > 0.0f;
    const float sx = tiled ? tile.scene_x_size : scene.sensor().ortho_width;
    const float sy = tiled ? tile.scene_y_size : scene.sensor().ortho_height;
    // The grid divides this extent into cells: a zero or unusable one has no cells.
    if (!(sx >= FLT_MIN && sx <= FLT_MAX) || !(sy >= FLT_MIN && sy <= FLT_MAX))
        throw std::invalid_argument(
            "forward grid extent (the repetition sizes, else the sensor's orthographic extent) must be positive");
    // An extent of 100 split into nx = 50 gives cells 2 wide.
    run.cx = sx / nx;
    run.cy = sy / ny;
    // Uses the extent rebuilt from the cells, the same product the tracers pass to the photon
    // source, so both work with one and the same area.
    run.area_per_photon = forward_source_area_per_photon(scene, run.nx * run.cx, run.ny * run.cy, num_photons);
    run.prob_sun = prob_sun;
    run.max_depth = max_depth;
    run.rr_depth = rr_depth;
    run.brf_directions = num_brf_dirs > 0 ? brf_directions : nullptr;
    run.num_brf_dirs = num_brf_dirs > 0 ? num_brf_dirs : 0;
    run.terrain_instance_id = terrain_instance_id;
    run.turbid = !scene.optical_turbid_media().empty();
    run.media = static_cast<int32_t>(scene.optical_turbid_media().size());
    run.query.scene = &scene;
    run.tables = turbid_scene_tables(scene);
    if (run.turbid) {
        run.has_homogeneous = run.tables.has_homogeneous;
        // The turbid tracer's leaf_brf reads these by direction index, so there is one entry per
        // triple, in the same order. A zero-length vector is kept as it is because normalizing
        // would divide by its length.
        for (int32_t j = 0; j < run.num_brf_dirs; ++j) {
            const float3 d{brf_directions[3 * j], brf_directions[3 * j + 1], brf_directions[3 * j + 2]};
            run.brf_units.push_back(dot(d, d) > 0.0f ? normalized(d) : d);
        }
    }
    run.per_leaf = per_leaf;
    // Must be set before ForwardTallies::for_run is called, since the per-leaf tally is sized from
    // it.
    if (per_leaf) run.triangle_count = scene.n_primitives();
    const int threads = resolve_thread_count(num_threads);
    // Every grid entry is addressed by a signed 32-bit index on the devices.
    const uint64_t grid = backend::checked_product(
        "forward grid", {static_cast<uint64_t>(nx), static_cast<uint64_t>(ny), static_cast<uint64_t>(run.layers),
                         static_cast<uint64_t>(num_bands)});
    if (grid > kMaxDeviceIndexedCount)
        throw std::overflow_error("forward grid element count exceeds signed device index range");
    // One set per thread plus one: the prototype returned by for_run exists while the vector
    // copies it. With 8 threads, 9 sets of doubles must fit.
    backend::require_allocation("forward tallies",
                                backend::checked_product("forward tallies", {static_cast<uint64_t>(threads) + 1,
                                                                              ForwardTallies::values_for(run)}),
                                sizeof(double));
    std::printf("Forward fPAR (CPU): %lld photons, grid %dx%dx%d, %d bands, %d threads\n",
                static_cast<long long>(num_photons), nx, ny, run.layers, num_bands, threads);
    std::fflush(stdout);

    const auto start = std::chrono::system_clock::now();
    std::vector<ForwardTallies> tallies(static_cast<std::size_t>(threads), ForwardTallies::for_run(run));
    const auto trace = run.turbid ? &trace_forward_turbid_photon : &trace_forward_surface_photon;
    std::vector<WorkerPhoton> photons(static_cast<std::size_t>(threads));
    // Worker t adds only to tallies[t] and reuses only photons[t], so the sums need no locking;
    // `run` is const to the tracers.
    run_photon_batches(num_photons, threads, progress, start, [&](int t, int64_t index) {
        const auto w = static_cast<std::size_t>(t);
        trace(run, index, tallies[w], photons[w].photon);
    });

    ForwardResult r;
    r.grid = reduce_thread_tallies(tallies, &ForwardTallies::grid);
    if (run.turbid) {
        r.grid_direct = reduce_thread_tallies(tallies, &ForwardTallies::grid_direct);
        r.grid_diffuse = reduce_thread_tallies(tallies, &ForwardTallies::grid_diffuse);
    }
    if (per_leaf) {
        r.leaf = reduce_thread_tallies(tallies, &ForwardTallies::leaf);
        if (run.turbid) {
            const std::vector<float> medium = reduce_thread_tallies(tallies, &ForwardTallies::medium);
            // Media follow the triangles in the same array. With 1000 triangles, 2 media and 4
            // bands, medium 1 in band 2 is entry 1000 * 4 + 1 * 4 + 2 = 4006.
            r.leaf.insert(r.leaf.end(), medium.begin(), medium.end());
        }
    }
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
    // Only the request for BRF directions picks the workflow label; turbid media do not change it.
    const bool brf = num_brf_dirs > 0;
    r.execution = cpu_execution_record(
        brf ? backend::ExecutionWorkflow::optical_brf : backend::ExecutionWorkflow::optical_forward,
        brf ? "embree.cpu.optical_brf" : "embree.cpu.optical_forward");
    fill_provenance(r.execution, contract);
    return r;
}

}  // namespace tarn::embree
