// The forward driver: photons from the illumination into the scene, tallied
// on the device into layered grids, leaves, terrain, BRF directions and the
// band budget. Every request check runs before any buffer; every buffer of
// the call is freed on every way out.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/validation/request_validators.h"
#include "common/validation/requests/photon_request_checks.h"
#include "common/transport/turbid_brf_way_out.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/drivers/built_scene_check.h"
#include "optix/simulator/drivers/driver_identity.h"
#include "optix/simulator/drivers/photon_driver_support.h"
#include "optix/simulator/launch_batch.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

constexpr float kDefaultEmissionExtent = 30.0f;
// Roulette depth is fixed for this driver, while the flux driver takes it from its request.
constexpr std::int32_t kRouletteDepth = 5;

// Photons start over the sensor's orthographic extent, else the repeated
// tile, else 30 m; each axis on its own.
float emission_extent(float ortho, float tile) {
    // An orthographic width of 0 and a tile of 20 give 20; with both at 0 the result is 30. Each
    // branch yields a value above zero, and a NaN fails its comparison and falls through to the
    // next choice.
    return ortho > 0.0f ? ortho : tile > 0.0f ? tile : kDefaultEmissionExtent;
}

}  // namespace

// Returns the launch width and the photons per batch, for the flux driver as well as this one.
// Callers size their path buffers from the second value and narrow it to 32 bits, so it must fit
// there.
std::pair<std::int32_t, std::int64_t> Simulator::photon_batch(std::int64_t photons, std::int32_t bands) const {
    // An override with a positive width is returned as it stands, without the emulation limit
    // below.
    if (photon_batch_override_.first > 0) return photon_batch_override_;
    auto [width, batch] = launch_batch_size(photons, bands);
    // The twin traces a launch on one host thread: its batches hold no more
    // photons than its other launches hold items, whole rows still.
    if (cuda::emulated()) {
        const auto items = static_cast<std::int64_t>(launch_batch_items());
        // The integer division rounds down to whole rows: 10,000 items at width 3,000 give 9,000.
        // At width 16,000 the division gives 0, and the max restores one full row. The min then
        // keeps a batch that was already smaller.
        batch = std::min(batch, std::max<std::int64_t>(width, items / width * width));
    }
    return {width, batch};
}

// Follows the same course as simulate_flux: scene checks, artifact, request checks, buffers,
// batches, one read-back. The optional tallies are switched by the element count of their buffers,
// with zero standing for a tally that is not kept.
results::ForwardResult Simulator::simulate_forward(SceneManager& scene, const requests::ForwardRequest& request,
                                                   bool track_incident,
                                                   const backend::ProgressCallback& progress) {
    require_built_scene(scene);
    scene.check_spectral_reads(HostScene::SpectralReads::everything);
    scene.check_scene_light(HostScene::LightReads::sun_and_sky, scene.num_bands(), scene.launched_sun_offset());
    scene.require_optical_mode("forward photons");
    validation::check_forward_arrays(request);
    const backend::FieldProgramRequirements compiler = begin_identity_check(scene);
    const SceneData data = scene.get_scene_data();
    const bool turbid = data.optical_turbid_medium_count > 0;
    require_device_photon_scene(data, "forward");
    // As in the flux driver, turbid media rule out the constant variant whatever profile the
    // compiler reports.
    const bool constant = !turbid && compiler.profile == backend::FieldProgramProfile::constant;
    init();
    ensure_forward_pipeline(constant);
    const PipelineVariant variant = constant ? PipelineVariant::forward_constant : PipelineVariant::forward;
    const backend::NativeArtifact artifact = finish_identity_check(
        compiler, turbid, constant ? backend::FieldProgramProfile::constant : backend::FieldProgramProfile::reconstructed,
        data.band_count, module_artifact_sha256(*this, {variant_recipe(variant).module, "optical_hit", "optical_miss"}));

    // The instance count comes from the scene, since the request can name a terrain instance.
    validation::check_forward_request(request, static_cast<std::int32_t>(scene.instances().size()));
    require_scene_band_count(request.num_bands, data);
    const std::int32_t nx = request.nx;
    const std::int32_t ny = request.ny;
    // Heights are the boundaries between layers, so 4 heights make 3 layers.
    const std::int32_t layers = request.layer_height_count - 1;
    const std::int32_t bands = data.band_count;
    validation::require_map_index_range({nx, ny, layers, bands});
    std::vector<std::int32_t> leaf_offsets;
    std::int64_t leaves = 0;
    // Builds running offsets that give each instance its range of leaves. Triangle counts of 2, 0
    // and 3 produce the offsets 0, 2, 2, 5 and a total of 5; the instance without triangles gets
    // an empty range.
    if (request.per_leaf) {
        const std::vector<std::int32_t> counts = scene.instance_triangle_counts();
        leaf_offsets.reserve(counts.size() + 1);
        for (const std::int32_t c : counts) {
            leaf_offsets.push_back(static_cast<std::int32_t>(leaves));
            leaves += c;
            // Checked after each addition, so the running total is known to fit before the next
            // pass narrows it to 32 bits.
            backend::require_native_index(static_cast<std::uint64_t>(leaves), "per-leaf element count");
        }
        // The closing offset lets the last instance find its end the same way as the others, which
        // is why one more entry than there are instances is reserved.
        leaf_offsets.push_back(static_cast<std::int32_t>(leaves));
        // The leaf count may fit while leaves times bands does not, so the product is checked as
        // well.
        backend::require_native_index(static_cast<std::uint64_t>(leaves) * static_cast<std::uint64_t>(bands),
                                      "per-leaf tally count");
    }

    // The extents are always above zero, so neither the cell sizes nor the photon area can
    // collapse to zero through an unset sensor or tile.
    const float extent_x = emission_extent(data.sensor.ortho_width, data.scene_size_x);
    const float extent_y = emission_extent(data.sensor.ortho_height, data.scene_size_y);
    validation::check_photon_light_range(launched_forward_source_view(scene, data), bands, extent_x, extent_y,
                                         request.prob_sun);

    results::ForwardResult result;
    result.nx = nx;
    result.ny = ny;
    result.layers = layers;
    result.bands = bands;
    const bool brf = request.num_brf_dirs > 0;
    result.execution =
        execution_record(brf ? backend::ExecutionWorkflow::optical_brf : backend::ExecutionWorkflow::optical_forward,
                         brf ? "optical_brf" : "optical_forward", artifact, compiler);

    const std::vector<HitGroupData> hit_groups = scene.get_hitgroup_data();
    build_sbt(HitGroupDataList(hit_groups));
    // The turbid flag takes part in choosing the ray generation group, in addition to the variant.
    const OptixShaderBindingTable& sbt = optical_table_for(
        variant, raygen_group(variant, turbid), "sbt rg fwd alloc", "sbt rg fwd upload");

    const std::size_t cells = static_cast<std::size_t>(nx) * ny * layers * bands;
    const cuda::DeviceBuffer<double> grid = zeroed_accumulator(cells, "fpar grid", "fpar zero");
    // Turbid runs split the grid by the photons' source whether or not it is
    // asked, and count the power entering the scene, as the CPU's do.
    const bool split = request.decompose || turbid;
    const cuda::DeviceBuffer<double> grid_direct =
        zeroed_accumulator(split ? cells : 0, "fpar direct grid", "fpar direct zero");
    const cuda::DeviceBuffer<double> grid_diffuse =
        zeroed_accumulator(split ? cells : 0, "fpar diffuse grid", "fpar diffuse zero");
    cuda::DeviceBuffer<float> layer_heights;
    check_cuda(layer_heights.allocate(static_cast<std::size_t>(request.layer_height_count)), "layers alloc");
    check_cuda(cuda::copy_to_device(layer_heights.data(), request.layer_heights,
                                    static_cast<std::size_t>(request.layer_height_count) * sizeof(float)),
               "layers upload");
    // Turbid runs keep each medium's absorption after the leaves', as the
    // result lists them.
    const std::int64_t leaf_rows = request.per_leaf && turbid ? leaves + data.optical_turbid_medium_count : leaves;
    const cuda::DeviceBuffer<double> leaf =
        zeroed_accumulator(static_cast<std::size_t>(leaf_rows) * bands, "leaf buf", "leaf zero");
    cuda::DeviceBuffer<std::int32_t> leaf_offset_buffer;
    // The offsets are uploaded only when there is at least one triangle; otherwise the buffer
    // stays unallocated and leaf_count is 0.
    if (leaves > 0) {
        check_cuda(leaf_offset_buffer.allocate(leaf_offsets.size()), "leaf off");
        check_cuda(cuda::copy_to_device(leaf_offset_buffer.data(), leaf_offsets.data(),
                                        leaf_offsets.size() * sizeof(std::int32_t)),
                   "leaf off");
    }
    // A negative terrain id means no terrain, and its tally then has zero elements.
    const cuda::DeviceBuffer<double> terrain =
        zeroed_accumulator(request.terrain_instance_id >= 0 ? bands : 0, "terrain buf", "terrain zero");

    const auto [width, batch] = photon_batch(request.num_photons, bands);
    allocate_buffers(static_cast<std::int32_t>(batch), 1);
    allocate_dynamic_spectrum(static_cast<std::int32_t>(batch), bands, false);

    LaunchParams params = path_launch_params(data, static_cast<std::int32_t>(batch), bands);
    params.max_depth = request.max_depth;
    params.roulette_depth = kRouletteDepth;
    params.samples_per_pixel = 1;
    params.fpar = device_address(grid.data());
    params.fpar_direct = device_address(grid_direct.data());
    params.fpar_diffuse = device_address(grid_diffuse.data());
    params.grid_nx = nx;
    params.grid_ny = ny;
    params.layer_count = layers;
    // Cell sizes divide the emission extent, so the grid covers exactly the area the photons start
    // over: 30 m across 10 cells gives 3 m each.
    params.cell_x = extent_x / static_cast<float>(nx);
    params.cell_y = extent_y / static_cast<float>(ny);
    params.layer_heights = device_address(layer_heights.data());
    // Divided by all photons of the request, so the batches sum to one result: 30 by 30 with
    // 900,000 photons gives 0.001.
    params.photon_area = static_cast<double>(extent_x) * extent_y / static_cast<double>(request.num_photons);
    params.sun_probability = request.prob_sun;
    params.leaf_accumulators = device_address(leaf.data());
    params.leaf_offsets = device_address(leaf_offset_buffer.data());
    // Only triangles are counted here. The medium rows of a turbid run come after this many rows
    // in the same accumulator, so the two sizes differ on purpose.
    params.leaf_count = static_cast<std::int32_t>(leaves);
    params.per_leaf = request.per_leaf ? 1 : 0;
    params.terrain_accumulator = device_address(terrain.data());
    params.terrain_instance = request.terrain_instance_id;
    params.batch_photons = static_cast<std::int32_t>(std::min<std::int64_t>(batch, request.num_photons));
    params.brf_count = request.num_brf_dirs;
    // The last boundary is taken as the top of the grid, index 3 of 4 heights.
    params.layer_top = request.layer_heights[request.layer_height_count - 1];

    // Declared outside the branch because the launches further down read them through addresses in
    // params; buffers local to the branch would be freed before the first launch.
    cuda::DeviceBuffer<float> brf_directions;
    cuda::DeviceBuffer<double> brf_tally;
    if (brf) {
        const std::size_t values = static_cast<std::size_t>(request.num_brf_dirs) * 3;
        check_cuda(brf_directions.allocate(values), "brf dirs");
        // Turbid runs follow the unit directions out through the media.
        std::vector<float> directions(request.brf_directions, request.brf_directions + values);
        // The directions are rewritten in a host copy, which leaves the request's array unchanged.
        // Each step handles one x, y, z triple: 2 directions are 6 values, visited at j = 0 and 3.
        // Without turbid media they are uploaded as given.
        if (turbid) {
            for (std::size_t j = 0; j < values; j += 3) {
                const float3 u = transport::brf_unit_direction(request.brf_directions + j);
                directions[j] = u.x;
                directions[j + 1] = u.y;
                directions[j + 2] = u.z;
            }
        }
        check_cuda(cuda::copy_to_device(brf_directions.data(), directions.data(), values * sizeof(float)),
                   "brf dirs up");
        brf_tally = zeroed_accumulator(static_cast<std::size_t>(request.num_brf_dirs) * bands, "brf buf", "brf zero");
        params.brf_directions = device_address(brf_directions.data());
        params.brf_accumulators = device_address(brf_tally.data());
    }
    // Albedo is kept only together with BRF directions, while the escaped power below is tallied
    // on every run.
    const cuda::DeviceBuffer<double> albedo = zeroed_accumulator(brf ? bands : 0, "albedo buf", "albedo zero");
    const cuda::DeviceBuffer<double> escape = zeroed_accumulator(bands, "forward escape buf", "forward escape zero");
    // Turbid runs count the incident power even when track_incident is false.
    const cuda::DeviceBuffer<double> incident =
        zeroed_accumulator(track_incident || turbid ? bands : 0, "forward incident buf", "forward incident zero");
    params.albedo = device_address(albedo.data());
    params.escape = device_address(escape.data());
    params.incident = device_address(incident.data());

    const cuda::DeviceBuffer<std::uint32_t> status = transport_status_word(turbid, params);
    const OptixPipeline pipe = pipeline(variant);
    // The callback changes and launches the same params for each batch. The accumulator addresses
    // stay as they are, so each batch works on the same tallies.
    const BatchRun run = run_photon_batches(
        request.num_photons, width, batch,
        [&](std::int64_t count, std::int32_t height, std::int32_t index) {
            params.width = width;
            params.height = height;
            params.path_count = width * height;
            params.batch_photons = static_cast<std::int32_t>(count);
            params.sample_offset = index;
            // The offset steps by the full batch size even when count is smaller: index 3 with a
            // batch of 9,000 gives 9,000 times 3, or 27,000.
            set_photon_batch_offset(params, static_cast<std::int64_t>(index) * batch);
            launch(pipe, sbt, params, static_cast<unsigned>(width), static_cast<unsigned>(height), context().stream,
                   "params fwd", "launch fwd");
            // The wait keeps one batch from overlapping the next, with which it shares the path
            // buffers.
            check_cuda(cuda::synchronize(), "sync fwd");
        },
        progress);
    std::cout << "Forward: " << request.num_photons << " photons (" << run.batches << " batches), " << nx << "x" << ny
              << "x" << layers << " grid, " << bands << " bands = " << run.milliseconds << " ms" << std::endl;

    // A fault reported by the device must surface before any tally is copied into the result.
    raise_reported_fault(status);
    result.grid = download_as_float(grid, "download fpar");
    result.grid_direct = download_as_float(grid_direct, "download fpar direct");
    result.grid_diffuse = download_as_float(grid_diffuse, "download fpar diffuse");
    result.leaf = download_as_float(leaf, "download leaf");
    result.terrain = download_as_float(terrain, "download terrain");
    result.brf = download_as_float(brf_tally, "download brf");
    result.albedo = download_as_float(albedo, "download albedo");
    result.escaped = download_as_float(escape, "download forward escape");
    result.incident = download_as_float(incident, "download forward incident");
    // Runs after the narrowing from double to float, on the arrays that are about to be returned.
    validation::check_photon_result_range(result, "forward");
    return result;
}

}  // namespace tarn::optix
