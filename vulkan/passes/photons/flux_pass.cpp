// Irradiance maps on the device: the flux shader family's pipelines, and the
// flux pass over them (29 Buffers per call, accumulators in 32.32 fixed
// point in units of each band's and source's scale, photons in batches).
#include <cfloat>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "common/validation/requests/photon_request_checks.h"
#include "vulkan/passes/photons/flux_host_budget.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/photons/photon_pass_checks.h"
#include "vulkan/passes/photons/photon_pass_run.h"
#include "vulkan/passes/photons/photon_source_view.h"
#include "vulkan/passes/photons/photon_tally_scales.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// The lower limit is FLT_MIN rather than 0, so a subnormal size such as 1e-40 is refused along
// with zero, negative, infinite and NaN sizes.
bool usable_extent(float e) noexcept { return std::isfinite(e) && e >= FLT_MIN; }

}  // namespace

// Vulkan fixes specialization constants when a pipeline is created, so the slot's value has to be
// set before ensure is called for it.
void VulkanSceneManager::create_flux_pipeline(bool turbid, bool constant_profile) {
    const FluxVariantChoice v = flux_variant(turbid, constant_profile);
    flux_pipeline_.specialize(v.slot, v.specialization);
    flux_pipeline_.ensure(v.slot, resolve_shader_path(trace_shader_, v.shader));
}

VkPipeline VulkanSceneManager::flux_pipeline(std::size_t slot) const noexcept { return flux_pipeline_.pipeline(slot); }

// Runs in four stages: check the request and scene, build and bind the buffers, trace the photons
// in batches, then turn the fixed-point tallies into the result. The checks come first so that a
// refused request costs no device memory. The local buffers are bound by address and must live
// until the tallies have been read.
results::FluxResult VulkanSceneManager::simulate_flux(const requests::FluxRequest& request,
                                                      const ProgressCallback& progress) {
    check_flux_arguments(*this, request);
    require_optical_mode("flux photons");
    compile_material_fields();
    const PhotonPassContract contract = photon_pass_contract(*this);
    const int32_t bands = request.num_bands;
    check_photon_spectra(*this, bands, "Vulkan flux", SunOffset::required);
    check_spectral_reads(SpectralReads::everything);
    check_scene_light(LightReads::sun_and_sky, bands);
    const validation::PhotonMapExtent extent = photon_pass_extent(*this);
    // Settles the extents before the light range check below, which takes them as input.
    if (!usable_extent(extent.x) || !usable_extent(extent.y))
        throw std::invalid_argument(validation::kFluxExtentMessage);
    validation::check_photon_light_range(photon_source_view(*this), bands, extent.x, extent.y, request.prob_sun);

    const std::string& pass = flux_pipeline_.layout_description().calls.pass;
    // Each factor is widened before multiplying, because the product can pass the 32-bit range:
    // 4096 x 4096 cells with 200 bands is about 3.36 billion elements.
    const auto grid = static_cast<uint64_t>(request.nx) * static_cast<uint64_t>(request.ny) *
                      static_cast<uint64_t>(bands);
    const SceneTables tables = photon_scene_tables(*this, "flux");
    const uint32_t primitives = tables.primitive_count;
    // Primitives and turbid media share one leaf array, so a scene with 1000 primitives and 2
    // media has 1002 slots per band.
    const uint64_t leaf_slots = static_cast<uint64_t>(primitives) + tables.media.size();
    const auto b = static_cast<uint64_t>(bands);
    // Every accumulator is refused by the storage range before any Buffer is made.
    for (const uint64_t elements : {grid, b * std::max<uint64_t>(leaf_slots, 1)})
        require_storage_buffer_range(context_, kTallyElementBytes * elements, pass);
    PhotonSceneBuffers scene = photon_scene_buffers(context_, tables, pass);

    // Accumulators, in binding order 7, 8, 12-14, 20, 21; the direct and
    // diffuse splits are the sources' own elements of downwelling and grid.
    const auto accumulator = [&](uint64_t elements) {
        return pass_zero_buffer(context_, kTallyElementBytes * elements, pass);
    };
    Buffer downwelling = accumulator(grid), upwelling = accumulator(grid), grid_total = accumulator(grid),
           leaf = accumulator(b * std::max<uint64_t>(leaf_slots, 1)), terrain = accumulator(b),
           escaped = accumulator(b), incident = accumulator(b);
    // The pipeline layout declares 29 storage buffers, so bindings this pass has no use for still
    // get a buffer; they all share this small one.
    Buffer unused = pass_zero_buffer(context_, 8, pass);
    // These scales go to the shader behind the parameter record and also to PhotonTallies below.
    // Both sides must use the same values, or the fixed-point counts would be read back in the
    // wrong unit.
    const std::vector<float> scales = photon_tally_scales(photon_source_view(*this), bands, extent.x, extent.y,
                                                          request.num_photons, request.prob_sun);
    Buffer params_buffer = photon_params_buffer(context_, scales, pass);
    // Two heights make one slab around the whole scene, with a margin of 1 on both sides so that
    // no geometry lies on its edge: bounds from 0 to 12 give -1 and 13.
    const std::vector<float> heights{bounds_.min.z - 1.0f, bounds_.max.z + 1.0f};
    Buffer vertical = pass_input_buffer(context_, heights, pass);
    // Declared outside the branch because the bindings keep their addresses, which must stay valid
    // until the dispatches are done.
    Buffer media_placeholder, ids_placeholder;
    if (!scene.has_media) {
        media_placeholder = pass_input_buffer(context_, std::vector<OpticalTurbidMediumData>{placeholder_medium()}, pass);
        ids_placeholder = pass_input_buffer(context_, placeholder_material_medium_ids(), pass);
        scene.bindings[kBindMedia - 1] = {&media_placeholder};
        scene.bindings[kBindMediumIds - 1] = {&ids_placeholder};
    }
    // The vector starts at binding 1, as binding 0 is the top level, so binding n sits at index n
    // - 1: downwelling, binding 7, is index 6.
    scene.bindings[6] = {&downwelling};
    scene.bindings[7] = {&upwelling};
    for (const uint32_t k : kUnusedPhotonBindings) scene.bindings[k - 1] = {&unused};
    scene.bindings[kBindParams - 1] = {&params_buffer};
    scene.bindings[11] = {&grid_total};
    scene.bindings[12] = {&leaf};
    scene.bindings[13] = {&terrain};
    scene.bindings[kBindBounds - 1] = {&vertical};
    scene.bindings[19] = {&escaped};
    scene.bindings[20] = {&incident};

    const auto created = std::chrono::steady_clock::now();
    // A pipeline is built the first time its variant is needed and then kept, so the creation time
    // recorded below is close to zero on later calls.
    if (flux_pipeline_.pipeline(contract.variant.slot) == VK_NULL_HANDLE)
        create_flux_pipeline(contract.variant.slot == kFluxTurbid, contract.variant.slot == kFluxConstant);
    const double pipeline_seconds = seconds_since(created);
    // The set is made from the bindings as they are now, so all of them have to be filled in
    // before this point.
    const PassDescriptorSet set(flux_pipeline_, scene.bindings, top_level());

    // The forward-only fields keep their defaults: forward false, one layer and per_leaf true.
    FluxPassShape shape = photon_pass_shape(request, extent.x, extent.y);
    shape.max_bounces = request.max_bounces;
    shape.decompose = request.decompose;
    shape.wavelength_offset = tables.wavelength_offset;
    shape.primitives = primitives;
    shape.material_medium_ids = static_cast<uint32_t>(tables.material_medium_ids.size());
    const FluxPassParams params = flux_pass_params(*this, shape);

    results::FluxResult r;
    r.nx = request.nx;
    r.ny = request.ny;
    r.num_bands = bands;
    PhotonTallies tallies(scales);
    tallies.place(kTallyDownwelling, downwelling, 0, grid);
    tallies.place(kTallyUpwelling, upwelling, 0, grid);
    tallies.place(kTallyGrid, grid_total, 0, grid);
    // Uses the true slot count, not the one raised to 1: without primitives and media this places
    // 0 elements, and the padding stays out of the result.
    tallies.place(kTallyLeaf, leaf, 0, b * leaf_slots);
    tallies.place(kTallyTerrain, terrain, 0, b);
    tallies.place(kTallyEscaped, escaped, 0, b);
    tallies.place(kTallyIncident, incident, 0, b);
    double dispatch_seconds = 0.0;
    // The record passed here holds the settings shared by all batches; its batch size and first
    // photon index are rewritten for each one.
    r.native_error_flags = dispatch_photon_batches(context_, flux_pipeline_, contract.variant.slot, set,
                                                   params_buffer, params, request.num_photons, flux_batch_photons_,
                                                   progress, tallies, "Vulkan flux", dispatch_seconds);
    // The values are taken only after this drain, which follows the last batch.
    tallies.drain();
    r.downwelling = tallies.values(kTallyDownwelling);
    r.upwelling = tallies.values(kTallyUpwelling);
    // The split is by the source a photon started from, sun or sky, not by whether it was
    // scattered on its way down.
    if (request.decompose) {
        r.downwelling_direct = tallies.values(kTallyDownwelling, kSunPhotons);
        r.downwelling_diffuse = tallies.values(kTallyDownwelling, kSkyPhotons);
    }
    // Has to come before the host budget, which reads the absorbed power from r.terrain and
    // r.grid.
    tallies.take_absorption(r);
    // The flag is set to exactly 0 or 1 by flux_pass_params, so comparing floats for equality is
    // sound here. The host budget then overwrites both incident and escaped.
    if (params.gpu_tally == 0.0f)
        host_photon_budget(*this, extent.x, extent.y, bands, request.prob_sun, r.terrain, r.grid, r.incident,
                           r.escaped);
    // Placed after the budget so that the incident and escaped values computed on the host are
    // part of the result being checked.
    validation::check_photon_result_range(r, "flux");

    r.execution = vulkan_execution_record(backend::ExecutionWorkflow::optical_flux, "vulkan.ray_query.optical_flux");
    fill_provenance(r.execution, contract.selection);
    r.execution.pipeline_create_jit_seconds = pipeline_seconds;
    r.execution.dispatch_seconds = dispatch_seconds;
    return r;
}

}  // namespace tarn::vulkan
