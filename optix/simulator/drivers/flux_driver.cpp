// The flux driver: photons from the sun and sky into down- and upwelling
// irradiance maps. The request is checked after the artifact and before any
// buffer; every map buffer of the call is freed on every way out.
#include <cfloat>
#include <chrono>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "common/environment/max_depth_override.h"
#include "common/validation/requests/photon_request_checks.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/drivers/built_scene_check.h"
#include "optix/simulator/drivers/driver_identity.h"
#include "optix/simulator/drivers/photon_driver_support.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

// The map spans the repeated tile, else the sensor's orthographic extent;
// each axis on its own.
float map_extent(float tile, float ortho) { return tile > 0.0f ? tile : ortho; }

// FLT_MIN is the smallest normal float, so zero, negative, subnormal, infinite and NaN extents all
// fail. A tile of 1e-40 passes the test above zero in map_extent and is stopped only here.
bool usable(float extent) { return std::isfinite(extent) && extent >= FLT_MIN; }

}  // namespace

// Scene checks and the artifact come first, then the request checks, then the buffers. The batches
// share one set of device accumulators, which are read back once after the last of them.
results::FluxResult Simulator::simulate_flux(SceneManager& scene, const requests::FluxRequest& request,
                                             const backend::ProgressCallback& progress) {
    require_built_scene(scene);
    scene.check_spectral_reads(HostScene::SpectralReads::everything);
    scene.check_scene_light(HostScene::LightReads::sun_and_sky, scene.num_bands(), scene.launched_sun_offset());
    scene.require_optical_mode("flux photons");
    const backend::FieldProgramRequirements compiler = begin_identity_check(scene);
    const SceneData data = scene.get_scene_data();
    const bool turbid = data.optical_turbid_medium_count > 0;
    require_device_photon_scene(data, "flux");
    // The constant variant needs both a scene without turbid media and a constant profile. One
    // turbid medium is enough to choose the general variant, even where the compiler reports a
    // constant profile.
    const bool constant = !turbid && compiler.profile == backend::FieldProgramProfile::constant;
    // The pipeline time covers init and the pipeline step alone; the scene checks above are
    // outside it.
    const auto created_from = std::chrono::steady_clock::now();
    init();
    ensure_flux_pipeline(constant);
    const double pipeline_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - created_from).count();
    const std::int32_t max_depth = backend::apply_max_depth_override(request.max_depth, "GPU flux");
    const PipelineVariant variant = constant ? PipelineVariant::flux_constant : PipelineVariant::flux;
    // The profile given here follows the same flag as the variant, so the artifact describes the
    // pipeline that is launched. Its hash covers the variant's own module together with the shared
    // hit and miss modules.
    const backend::NativeArtifact artifact = finish_identity_check(
        compiler, turbid, constant ? backend::FieldProgramProfile::constant : backend::FieldProgramProfile::reconstructed,
        data.band_count, module_artifact_sha256(*this, {variant_recipe(variant).module, "optical_hit", "optical_miss"}));

    const std::int32_t nx = request.nx;
    const std::int32_t ny = request.ny;
    const std::int32_t bands = data.band_count;
    // The photon count divides the map area further down, so zero must not get past this point. It
    // raises a runtime_error, while a bad grid raises an invalid_argument.
    if (request.num_photons < 1) throw std::runtime_error("simulate_flux: num_photons must be > 0");
    if (nx < 1 || ny < 1 || bands < 1) {
        throw std::invalid_argument("irradiance-map grid dimensions and band count must be positive");
    }
    validation::require_map_index_range({nx, ny, bands});
    require_scene_band_count(request.num_bands, data);
    // The device takes any depth: 0 or below traces no photon past its source.
    validation::check_sun_chance(request.prob_sun);
    // The tile wins here: a tile of 20 with an orthographic width of 50 gives 20, and a tile of 0
    // gives 50. The forward driver prefers them the other way round.
    const float extent_x = map_extent(data.scene_size_x, data.sensor.ortho_width);
    const float extent_y = map_extent(data.scene_size_y, data.sensor.ortho_height);
    if (!usable(extent_x) || !usable(extent_y)) throw std::invalid_argument(validation::kFluxExtentMessage);
    validation::check_photon_light_range(launched_forward_source_view(scene, data), bands, extent_x, extent_y,
                                         request.prob_sun);

    results::FluxResult result;
    result.nx = nx;
    result.ny = ny;
    result.num_bands = bands;

    const std::vector<HitGroupData> hit_groups = scene.get_hitgroup_data();
    build_sbt(HitGroupDataList(hit_groups));
    const OptixShaderBindingTable& sbt =
        optical_table_for(variant, raygen_group(variant), "sbt rg flux alloc", "sbt rg flux upload");

    // The cast on the first factor carries the whole product in size_t instead of 32-bit
    // arithmetic.
    const std::size_t elements = static_cast<std::size_t>(nx) * ny * bands;
    const cuda::DeviceBuffer<double> down = zeroed_accumulator(elements, "flux down alloc", "flux down zero");
    const cuda::DeviceBuffer<double> up = zeroed_accumulator(elements, "flux up alloc", "flux up zero");
    // Without decompose the direct and diffuse accumulators are asked for with zero elements, yet
    // they still pass through the same address and download calls as the full ones.
    const cuda::DeviceBuffer<double> direct =
        zeroed_accumulator(request.decompose ? elements : 0, "flux direct alloc", "flux direct zero");
    const cuda::DeviceBuffer<double> diffuse =
        zeroed_accumulator(request.decompose ? elements : 0, "flux diffuse alloc", "flux diffuse zero");

    const auto [width, batch] = photon_batch(request.num_photons, bands);
    // Path buffers are sized once for a full batch and reused by each launch, so no batch may hold
    // more photons than this.
    allocate_buffers(static_cast<std::int32_t>(batch), 1);
    allocate_dynamic_spectrum(static_cast<std::int32_t>(batch), bands, false);

    LaunchParams params = path_launch_params(data, static_cast<std::int32_t>(batch), bands);
    params.max_depth = max_depth;
    params.roulette_depth = request.rr_depth;
    params.samples_per_pixel = 1;
    // The divisor is the photon count of the whole request, not of a batch, so that contributions
    // from separate batches add up to one total. An extent of 100 by 50 with 1,000,000 photons
    // gives 0.005 per photon. The cast keeps the product in double.
    params.photon_area = static_cast<double>(extent_x) * extent_y / static_cast<double>(request.num_photons);
    params.sun_probability = request.prob_sun;
    params.flux_down = device_address(down.data());
    params.flux_up = device_address(up.data());
    params.flux_direct = device_address(direct.data());
    params.flux_diffuse = device_address(diffuse.data());
    params.flux_nx = nx;
    params.flux_ny = ny;
    params.flux_extent_x = extent_x;
    params.flux_extent_y = extent_y;
    params.flux_max_bounces = request.max_bounces;

    std::cout << "Forward flux (GPU): " << request.num_photons << " photons, grid " << nx << "x" << ny << ", "
              << bands << " bands, max_bounces_record=" << (request.max_bounces == 0 ? -1 : request.max_bounces)
              << std::endl;
    // The status word has to exist before the first launch and stay alive until
    // raise_reported_fault reads it after the last one.
    const cuda::DeviceBuffer<std::uint32_t> status = transport_status_word(turbid, params);
    const OptixPipeline pipe = pipeline(variant);
    const auto dispatch_from = std::chrono::steady_clock::now();
    const BatchRun run = run_photon_batches(
        request.num_photons, width, batch,
        [&](std::int64_t count, std::int32_t height, std::int32_t index) {
            // The launch rectangle can have more slots than photons. With width 1000, height 3 and
            // count 2500, path_count is 3000 while batch_photons is 2500.
            params.width = width;
            params.height = height;
            params.path_count = width * height;
            params.sample_offset = index;
            // The offset counts the photons of the earlier batches in 64 bits: index 2 with a
            // batch of 1,000,000 gives 2,000,000. It uses the full batch size, not count, which
            // may be smaller.
            set_photon_batch_offset(params, static_cast<std::int64_t>(index) * batch);
            params.batch_photons = static_cast<std::int32_t>(count);
            launch(pipe, sbt, params, static_cast<unsigned>(width), static_cast<unsigned>(height), context().stream,
                   "params flux", "launch flux");
            // Waiting here ends each batch before params is changed for the next one, and makes
            // the measured times include the device's work.
            check_cuda(cuda::synchronize(), "sync flux");
        },
        progress);
    const double dispatch_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - dispatch_from).count();
    std::cout << "Forward flux (GPU): " << request.num_photons << " photons (" << run.batches
              << " batches) = " << run.milliseconds << " ms" << std::endl;
    result.execution = execution_record(backend::ExecutionWorkflow::optical_flux, "optical_flux", artifact, compiler,
                                        pipeline_seconds, dispatch_seconds);

    // This stands before the downloads, so a reported fault ends the call without handing back
    // partial maps.
    raise_reported_fault(status);
    result.downwelling = download_as_float(down, "download flux down");
    result.upwelling = download_as_float(up, "download flux up");
    result.downwelling_direct = download_as_float(direct, "download flux direct");
    result.downwelling_diffuse = download_as_float(diffuse, "download flux diffuse");
    // The sums are kept in double and narrowed to float by the downloads, so the range check looks
    // at the values the caller will receive.
    validation::check_photon_result_range(result, "flux");
    return result;
}

}  // namespace tarn::optix
