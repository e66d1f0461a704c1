/*
 * Runs the forward photon simulation behind the irradiance maps. render_flux checks its inputs,
 * gathers the scene and grid settings in one FluxRun, and traces photon batches on worker threads,
 * each with its own tallies. Once the batches are done, the tallies are reduced into the result,
 * and the execution record is filled from the field-program check made at the start. Scenes with
 * turbid media use another tracer and return more tallies.
 */
#include "embree/integrators/flux_renderer.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "common/validation/value_rules.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/field_program_check.h"
#include "embree/integrators/flux_photons.h"
#include "embree/integrators/forward_photon_source.h"
#include "embree/integrators/max_depth_override.h"
#include "embree/integrators/photon_batches.h"

namespace tarn::embree {
namespace {

void check_grid(int32_t nx, int32_t ny, int32_t num_bands) {
    if (nx <= 0 || ny <= 0 || num_bands <= 0)
        throw std::invalid_argument("irradiance-map grid dimensions and band count must be positive");
    // Every map element must be addressable by a signed 32-bit index.
    constexpr int32_t kMax = 2147483647;
    // Dividing avoids the overflow being tested for. A 46341 x 46341 grid fails the first test, as
    // 2147483647 / 46341 is 46340. The product nx * ny in the second test is reached only when the
    // first has shown that it fits.
    if (kMax / ny < nx || kMax / num_bands < nx * ny)
        throw std::overflow_error("irradiance-map grid element count exceeds signed device index range");
}

bool usable_extent(float e) noexcept { return e >= FLT_MIN && e <= FLT_MAX; }  // false for NaN

}  // namespace

FluxResult render_flux(const EmbreeSceneManager& scene, int32_t nx, int32_t ny, int64_t num_photons,
                       int32_t num_bands, float prob_sun, int32_t max_bounces, int32_t max_depth, int32_t rr_depth,
                       int32_t num_threads, const ProgressCallback& progress, bool decompose) {
    // Kept until the end, where it supplies the provenance of the execution record.
    const FieldProgramSelection contract = check_field_program_contract(scene, /*raise_constant_to_state=*/false);
    check_grid(nx, ny, num_bands);
    if (num_photons <= 0) throw std::invalid_argument("Embree flux photon count must be positive");
    backend::require_at_least("max_depth", max_depth, 1);
    backend::require_in_range("prob_sun", prob_sun, 0.0, 1.0);
    // The override comes after the range check, which therefore sees the caller's own value.
    max_depth = apply_max_depth_override(max_depth, "CPU flux");
    // The map covers the periodic tile when there is one, else the sensor's footprint.
    const RepetitionSettings& tile = scene.repetition();
    // Both sides must be positive; a tile with only one positive side falls back to the sensor's
    // width and height.
    const bool tiled = tile.scene_x_size > 0.0f && tile.scene_y_size > 0.0f;
    const float extent_x = tiled ? tile.scene_x_size : scene.sensor().ortho_width;
    const float extent_y = tiled ? tile.scene_y_size : scene.sensor().ortho_height;
    // Runs before the cell sizes are derived, so zero, negative, subnormal, infinite and NaN
    // extents never reach them.
    if (!usable_extent(extent_x) || !usable_extent(extent_y))
        throw std::invalid_argument("irradiance-map scene extent must be at least the minimum normalized float");
    scene.check_spectral_references();
    scene.check_material_optics();

    FluxRun run;
    run.scene = &scene;
    run.closures = scene.closure_view();
    run.nx = nx;
    run.ny = ny;
    run.bands = num_bands;
    // With an extent of 100 and nx of 50, a cell is 2 wide. The cell sizes are set before run is
    // asked for its extents below.
    run.cell_width = extent_x / static_cast<float>(nx);
    run.cell_height = extent_y / static_cast<float>(ny);
    // Bounded scenes receive the light on their own footprint, whatever the map's extent.
    run.area_per_photon = forward_source_area_per_photon(scene, run.extent_x(), run.extent_y(), num_photons);
    run.prob_sun = prob_sun;
    run.max_bounces = max_bounces;
    run.max_depth = max_depth;
    run.rr_depth = rr_depth;
    run.decompose = decompose;
    run.turbid = !scene.optical_turbid_media().empty();
    run.media = static_cast<int32_t>(scene.optical_turbid_media().size());
    run.query.scene = &scene;
    run.tables = turbid_scene_tables(scene);

    const int threads = resolve_thread_count(num_threads);
    // Set before the tally size is computed and the tallies are built, since both take run as
    // their input.
    if (run.turbid) run.primitives = scene.n_primitives();
    // Refuses an oversized request before the tallies are allocated. It counts one set more than
    // there are workers: the vector below is filled by copying a prototype, which exists alongside
    // the copies.
    backend::require_allocation(
        "flux tallies",
        backend::checked_product("flux tallies", {static_cast<uint64_t>(threads) + 1, FluxTallies::values_for(run)}),
        sizeof(double));
    std::printf("Forward flux (CPU): %lld photons, grid %dx%d, %d bands, max_bounces_record=%d, %d threads\n",
                static_cast<long long>(num_photons), nx, ny, num_bands, max_bounces, threads);
    std::fflush(stdout);

    const auto start = std::chrono::system_clock::now();
    std::vector<FluxTallies> tallies(static_cast<std::size_t>(threads), FluxTallies::for_run(run));
    std::vector<WorkerPhoton> photons(static_cast<std::size_t>(threads));
    const auto trace = run.turbid ? &trace_flux_turbid_photon : &trace_flux_surface_photon;
    // Each call writes only to the tallies and photon of worker t, so tracing needs no locks as
    // long as no two threads share an index.
    run_photon_batches(num_photons, threads, progress, start, [&](int t, int64_t index) {
        const auto w = static_cast<std::size_t>(t);
        trace(run, index, tallies[w], photons[w].photon);
    });
    const double seconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start).count() / 1e9;

    FluxResult r;
    r.nx = nx;
    r.ny = ny;
    r.num_bands = num_bands;
    r.downwelling = reduce_thread_tallies(tallies, &FluxTallies::downwelling);
    r.upwelling = reduce_thread_tallies(tallies, &FluxTallies::upwelling);
    // Without decompose, the direct and diffuse maps of the result stay as FluxResult initialises
    // them.
    if (decompose) {
        r.downwelling_direct = reduce_thread_tallies(tallies, &FluxTallies::downwelling_direct);
        r.downwelling_diffuse = reduce_thread_tallies(tallies, &FluxTallies::downwelling_diffuse);
    }
    if (run.turbid) {
        r.grid = reduce_thread_tallies(tallies, &FluxTallies::grid);
        r.grid_direct = reduce_thread_tallies(tallies, &FluxTallies::grid_direct);
        r.grid_diffuse = reduce_thread_tallies(tallies, &FluxTallies::grid_diffuse);
        r.leaf = reduce_thread_tallies(tallies, &FluxTallies::leaf_primitive);
        const std::vector<float> medium = reduce_thread_tallies(tallies, &FluxTallies::leaf_medium);
        // One array holds both kinds of leaf tally: the primitives' values come first and the
        // media's follow, so a reader must offset a medium's index by the length of the primitive
        // part.
        r.leaf.insert(r.leaf.end(), medium.begin(), medium.end());
        r.terrain = reduce_thread_tallies(tallies, &FluxTallies::terrain);
        r.escaped = reduce_thread_tallies(tallies, &FluxTallies::escaped);
        r.incident = reduce_thread_tallies(tallies, &FluxTallies::incident);
    }
    r.execution = cpu_execution_record(backend::ExecutionWorkflow::optical_flux, "embree.cpu.optical_flux");
    backend::ExecutionRecord& e = r.execution;
    fill_provenance(e, contract);
    // This workflow has no pipeline to compile; the dispatch time covers building the tallies and
    // tracing, but not the reduction.
    e.pipeline_create_jit_seconds = 0.0;
    e.dispatch_seconds = seconds;
    return r;
}

}  // namespace tarn::embree
