// The backward driver: the scene's variant, its artifact, row batches of at
// most the path budget, passes of up to 16 samples, and the optional
// products, whose per-call buffers go on every way out.
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "common/execution/caller_check.h"
#include "common/materials/field_records.h"
#include "common/materials/texture_resource.h"
#include "common/transport/feature_unavailable.h"
#include "common/transport/transport_fault.h"
#include "common/validation/request_validators.h"
#include "optix/device/device_buffer.h"
#include "optix/products/image_products.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/drivers/backward_variant.h"
#include "optix/simulator/drivers/built_scene_check.h"
#include "optix/simulator/drivers/driver_identity.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

// The most samples one launch takes per pixel. It sets the stride of the pass loop and also
// divides the budget in emulated runs, so a change here alters both.
constexpr std::int32_t kSamplesPerPass = 16;
constexpr std::int32_t kRouletteDepth = 5;

// Gathers what choose_backward() decides the program variant from. Most facts come from the launch
// record, so they describe the data the device will read.
BackwardSceneFacts backward_facts(const SceneManager& scene, const SceneData& data,
                                  const backend::FieldProgramRequirements& compiler) {
    BackwardSceneFacts f;
    f.turbid = data.optical_turbid_medium_count > 0;
    // One medium of kind 1 is enough to set the flag, whatever the other media are.
    for (const OpticalTurbidMediumData& medium : scene.optical_turbid_media()) {
        if (medium.medium_kind == 1) f.homogeneous = true;
    }
    f.diffuse = scene.uses_diffuse_optical_surface_profile();
    f.textures = data.texture_resource_count > 0;
    f.states = data.state_resource_count > 0;
    f.mode = data.observation_mode;
    f.profile = compiler.profile;
    f.band_count = data.band_count;
    return f;
}

// A zeroed per-call accumulator, or none when not requested.
cuda::DeviceBuffer<double> accumulator(bool wanted, std::size_t count, const char* alloc_step,
                                       const char* zero_step) {
    cuda::DeviceBuffer<double> buffer;
    // An empty buffer stands for a product not requested: its null pointer becomes address 0 in
    // the launch parameters, and download() skips the copy.
    if (!wanted || count == 0) return buffer;
    check_cuda(buffer.allocate(count), alloc_step);
    check_cuda(cuda::fill_zero(buffer.data(), count * sizeof(double)), zero_step);
    return buffer;
}

// Returns `count` values in every case, and zeros when there is no device buffer to read.
std::vector<double> download(const cuda::DeviceBuffer<double>& buffer, std::size_t count, const char* step) {
    std::vector<double> host(count, 0.0);
    if (count > 0 && buffer.data() != nullptr) {
        check_cuda(cuda::copy_to_host(host.data(), buffer.data(), count * sizeof(double)), step);
    }
    return host;
}

DevicePointer device(const void* pointer) { return reinterpret_cast<DevicePointer>(pointer); }

// Whether the CPU would filter a texture of the scene by the footprint of
// its neighbour rays: the device programs trace none.
bool filters_by_footprint(const SceneManager& scene, const backend::FieldProgramRequirements& compiler) {
    // The compiler's requirement alone does not refuse a scene: a trilinear texture with more than
    // one mip level must be present too. With a single level there is nothing to choose by
    // footprint.
    if (!compiler.requires_footprint) return false;
    for (const Texture2DResource& t : scene.field_resources().textures())
        if (t.filter == FieldFilter::Trilinear && t.mip_level_count > 1) return true;
    return false;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Runs in a fixed order: scene and request checks, pipeline, artifact check, buffers, launches,
// then the status word and the downloads. Refusals come early, so a rejected request has not
// touched the film or the path buffers.
backend::ImageResult Simulator::simulate(SceneManager& scene, std::int32_t spp, std::int32_t max_depth,
                                         const backend::ProgressCallback& progress,
                                         const requests::ProductRequest& request) {
    require_built_scene(scene);
    scene.check_spectral_reads(HostScene::SpectralReads::everything);
    scene.check_scene_light(HostScene::LightReads::sun_and_sky, scene.num_bands(), scene.launched_sun_offset());
    if (scene.emission_modes().mode() == EmissionMode::Thermal)
        scene.check_emitting_temperatures(HostScene::EmissionReads::thermal_image);
    // No pass at all is a zero image (no finalisation divides by the count);
    // the device takes any depth, and one of 0 or below scatters no path.
    if (spp < 0) throw std::invalid_argument("spp must not be negative");
    // The slot count below is max_output_order + 2, so a negative order would give too few slots
    // or a negative size. The value is not checked when the product is not requested, as no slots
    // are then allocated.
    if (request.scattering_order && request.max_output_order < 0) {
        throw std::invalid_argument("max_output_order must not be negative");
    }
    // Opens the check that finish_identity_check() closes once the variant, and with it the
    // program module, is known.
    const backend::FieldProgramRequirements compiler = begin_identity_check(scene);

    // The pipeline time runs from here until the variant's pipeline is ensured, so it includes
    // init() and reading the scene data.
    const auto created_from = std::chrono::steady_clock::now();
    init();
    const SceneData data = scene.get_scene_data();
    const BackwardSceneFacts facts = backward_facts(scene, data, compiler);
    if (filters_by_footprint(scene, compiler)) {
        throw backend::FeatureUnavailable("optix", "ray footprints",
                                          "The OptiX backward programs trace no neighbour rays, so they cannot filter "
                                          "trilinear textures by the ray footprint; render this scene with the CPU "
                                          "backend.");
    }
    // The flags are positional and their number depends on the kind of variant: a dynamic one
    // reads the first three, a static one all five.
    const BackwardVariant chosen = choose_backward(facts);
    if (chosen.dynamic) {
        ensure_dynamic_backward_pipeline(chosen.flags[0], chosen.flags[1], chosen.flags[2]);
    } else {
        ensure_backward_pipeline(chosen.flags[0], chosen.flags[1], chosen.flags[2], chosen.flags[3],
                                 chosen.flags[4]);
    }
    const double pipeline_seconds = seconds_since(created_from);

    // Has to wait for the pipeline, since the digest is taken from the modules of the chosen
    // variant, and has to precede the allocations, so that a mismatch leaves the buffers as they
    // were.
    const backend::NativeArtifact artifact = finish_identity_check(
        compiler, data.optical_turbid_medium_count > 0, chosen.artifact_profile, chosen.key_number,
        module_artifact_sha256(*this, {variant_recipe(chosen.variant).module, "optical_hit", "optical_miss"}));

    const std::int32_t width = data.sensor.width;
    const std::int32_t height = data.sensor.height;
    const std::int32_t bands = data.band_count;
    // The device indexes the film and every product with signed 32 bits.
    const std::uint64_t image_values = static_cast<std::uint64_t>(std::max(width, 0)) *
                                       static_cast<std::uint64_t>(std::max(height, 0)) *
                                       static_cast<std::uint64_t>(std::max(bands, 0));
    // The product is formed in 64 bits from sizes clamped at zero, as a negative size cast to
    // unsigned would become huge. An image of 40000 x 20000 with 4 bands has 3.2e9 values, more
    // than the 2147483647 a signed 32-bit index reaches.
    backend::require_native_index(image_values, "image values");
    // The event product holds four values per image value, so it can be too large where the film
    // is not: 6e8 image values fit, but 2.4e9 event values do not.
    if (request.event_aov) backend::require_native_index(image_values * 4, "event AOV values");
    if (request.scattering_order) {
        backend::require_native_index(image_values * static_cast<std::uint64_t>(request.max_output_order + 2),
                                      "scattering-order values");
    }

    const std::vector<HitGroupData> hit_groups = scene.get_hitgroup_data();
    // Built anew on each call from the scene's current hit groups, before table() is read for the
    // launches.
    build_sbt(HitGroupDataList(hit_groups));
    // An override is taken as given: the limit for emulated runs below applies only when none is
    // set.
    std::int64_t budget = path_budget_override_ > 0 ? path_budget_override_ : backward_path_budget(chosen.dynamic, bands);
    // The twin traces a launch on one host thread: its launches hold no more
    // samples than its other launches hold items.
    if (path_budget_override_ == 0 && cuda::emulated())
        budget = std::min<std::int64_t>(budget, static_cast<std::int64_t>(launch_batch_items()) / kSamplesPerPass);
    const std::int32_t rows = backward_rows_per_launch(width, height, budget);
    // Multiplied in 64 bits before narrowing. This is the path capacity of one launch, one per
    // pixel of a full batch: a width of 1000 with 250 rows gives 250000.
    const std::int32_t paths = static_cast<std::int32_t>(std::int64_t{std::max(width, 0)} * rows);
    if (chosen.dynamic) {
        // A dynamic variant keeps its spectra in separate buffers sized by paths and bands, so the
        // ordinary buffers are allocated for a single band.
        allocate_buffers(paths, 1);
        allocate_dynamic_spectrum(paths, bands, true);
    } else {
        allocate_buffers(paths, bands);
    }

    const std::size_t pixels = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    const std::size_t values = pixels * static_cast<std::size_t>(std::max(bands, 0));
    // An order limit of 3 gives 5 slots. The size check above uses the same + 2, and the two must
    // change together.
    const std::int32_t slots = request.scattering_order ? request.max_output_order + 2 : 0;
    allocate_film(static_cast<std::int32_t>(pixels), bands);
    // The product buffers are locals because the launch parameters hold only their raw addresses:
    // they must live until the last launch and download are done.
    const cuda::DeviceBuffer<double> sum =
        accumulator(request.standard_error, values, "diagnostic sum alloc", "diagnostic sum zero");
    const cuda::DeviceBuffer<double> sum_squares =
        accumulator(request.standard_error, values, "diagnostic sumsq alloc", "diagnostic sumsq zero");
    const cuda::DeviceBuffer<double> aovs = accumulator(request.event_aov, values * 4, "AOV alloc", "AOV zero");
    const std::size_t order_values = values * static_cast<std::size_t>(slots);
    const cuda::DeviceBuffer<double> orders =
        accumulator(request.scattering_order, order_values, "scattering-order alloc", "scattering-order zero");
    // Cleared once per call and not between passes. With spp of 0 no launch follows, and these
    // zeros are the image that is downloaded.
    if (values > 0) check_cuda(cuda::fill_zero(buffers_.film, values * sizeof(float)), "film zero");

    LaunchParams params = path_launch_params(data, paths, bands);
    // The programs take a path's spectrum from the dynamic buffers whenever
    // they are given: a static variant must not see those an earlier call
    // left behind, sized for its paths and bands.
    if (!chosen.dynamic) params.dynamic_throughput = params.dynamic_radiance = 0;
    // The turbid programs report their transport faults in the status word.
    const bool reports_faults = facts.turbid;
    if (reports_faults) {
        // The status word is allocated on first use and kept for later calls, so it must be reset
        // each time or flags from an earlier image would be reported for this one.
        if (buffers_.transport_status == nullptr) {
            check_cuda(cuda::allocate(&buffers_.transport_status, sizeof(std::uint32_t)), "transport status alloc");
        }
        check_cuda(cuda::fill_zero(buffers_.transport_status, sizeof(std::uint32_t)), "transport status reset");
        params.transport_status = device(buffers_.transport_status);
        params.has_transport_status = 1;
    }
    params.film = device(buffers_.film);
    // Products not requested have null buffers and so pass address 0 here.
    params.pixel_sum = device(sum.data());
    params.pixel_sum_squares = device(sum_squares.data());
    params.event_aovs = device(aovs.data());
    params.order_accumulators = device(orders.data());
    params.order_slots = slots;
    params.max_output_order = request.max_output_order;
    params.width = width;
    params.height = height;
    params.max_depth = max_depth;
    params.roulette_depth = kRouletteDepth;
    params.samples_per_pixel = spp;

    const OptixPipeline pipe = pipeline(chosen.variant);
    const OptixShaderBindingTable& sbt = table(chosen.variant);
    const auto dispatch_from = std::chrono::steady_clock::now();
    // Rounds up so that a partial batch is counted: 1080 rows in batches of 250 give (1080 + 249)
    // / 250 = 5. The test on rows avoids a division by zero for an empty image.
    const std::int32_t batches = rows > 0 ? (height + rows - 1) / rows : 0;
    for (std::int32_t s = 0; s < spp; s += kSamplesPerPass) {
        // The last pass takes what remains: 40 samples run as 16, 16 and 8, at offsets 0, 16 and
        // 32.
        const std::int32_t c = std::min(spp - s, kSamplesPerPass);
        params.sample_offset = s;
        // Follows the sample offset, so no two passes of a call share a stream index, while all
        // row batches of one pass do.
        params.stream_index = s;
        params.pass_samples = c;
        for (std::int32_t b = 0; b < batches; ++b) {
            // Asked before every launch rather than once per pass, so a stop need not wait for the
            // remaining batches.
            backend::check_caller();
            params.first_row = b * rows;
            // The last batch is cut to the rows left: with 1080 rows in batches of 250 it starts
            // at row 1000 and has 80. The launch height below uses this value, so no ray starts
            // outside the image.
            params.rows = std::min(rows, height - b * rows);
            launch(pipe, sbt, params, static_cast<unsigned>(width), static_cast<unsigned>(params.rows),
                   context().stream, "params", "launch");
            // Waited for before the next look for Ctrl-C: a stop leaves no
            // launch running.
            check_cuda(cuda::synchronize(), "sync");
        }
        // Reported after all batches of a pass, so the count is complete for the whole image: 16,
        // 32, then 40 for 40 samples. The time is in milliseconds since dispatch began.
        if (progress) {
            progress(s + c, spp,
                     static_cast<float>(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                                  dispatch_from)
                                            .count()));
        }
    }

    backend::ImageResult result;
    result.width = width;
    result.height = height;
    result.channels = bands;
    // The dispatch time ends before the downloads but includes the progress callbacks, which run
    // inside the loop.
    result.execution = execution_record(backend::ExecutionWorkflow::optical_backward, "optical_backward", artifact,
                                        compiler, pipeline_seconds, seconds_since(dispatch_from));
    if (reports_faults) {
        // Read once after all passes, since the word is not reset between launches.
        std::uint32_t flags = 0;
        check_cuda(cuda::copy_to_host(&flags, buffers_.transport_status, sizeof(flags)), "transport status download");
        // An error a sample ended on is raised as the CPU raises it.
        if (transport::transport_error_of(flags) != transport::TransportError::none)
            transport::raise_transport_fault(flags);
        result.native_error_flags = static_cast<std::int32_t>(flags);
    }
    // Flags that did not raise an error still end the call here. Such a result has its size and
    // execution record but no radiance or products, so a caller must look at the flags before
    // reading pixels.
    if (result.native_error_flags != 0) return result;

    // Sized and zeroed on the host first, so an image without values gives an empty array and
    // needs no copy.
    result.radiance.assign(values, 0.0f);
    if (values > 0) check_cuda(cuda::copy_to_host(result.radiance.data(), buffers_.film, values * sizeof(float)), "download");
    if (request.standard_error) {
        // Both sums cover all passes, so the finalisation takes the full spp and not the size of a
        // pass.
        const std::vector<double> s1 = download(sum, values, "diagnostic sum download");
        const std::vector<double> s2 = download(sum_squares, values, "diagnostic sumsq download");
        product::finalize_standard_error(result, s1, s2, spp);
    }
    if (request.event_aov) {
        // The length must match the four values per image value allocated above, or the copy would
        // read past the buffer.
        product::finalize_normalized_product(result.event_aov, download(aovs, values * 4, "AOV download"), spp);
    }
    if (request.scattering_order) {
        // Stored with the product because the slot count, not max_output_order, gives the extent
        // of its order dimension.
        result.scattering_order_count = slots;
        product::finalize_normalized_product(result.scattering_order,
                                             download(orders, order_values, "scattering-order download"), spp);
    }
    return result;
}

}  // namespace tarn::optix
