// Forward radiation on the device: the flux shader family over a layered
// grid, its five accumulators in one Buffer at aligned offsets, in units of
// each band's and source's scale.
#include <stdexcept>
#include <vector>

#include "common/validation/requests/photon_request_checks.h"
#include "vulkan/passes/photons/flux_host_budget.h"
#include "vulkan/passes/photons/forward_accumulator_layout.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/photons/photon_pass_checks.h"
#include "vulkan/passes/photons/photon_pass_run.h"
#include "vulkan/passes/photons/photon_source_view.h"
#include "vulkan/passes/photons/photon_tally_scales.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

// Follows the same course as simulate_flux, but tallies into horizontal layers and keeps all its
// accumulators in one buffer, bound five times at different offsets. The layout computed here is
// used three times, for the range checks, the bindings and the tally placement, and these have to
// agree.
results::ForwardResult VulkanSceneManager::simulate_forward_radiation(const requests::ForwardRequest& request,
                                                                      const ProgressCallback& progress) {
    check_forward_arguments(*this, request);
    require_optical_mode("forward photons");
    compile_material_fields();
    const PhotonPassContract contract = photon_pass_contract(*this);
    const validation::PhotonMapExtent extent = photon_pass_extent(*this);
    // Written as a negated comparison so that a NaN extent is refused too.
    if (!(extent.x > 0.0f) || !(extent.y > 0.0f))
        throw std::runtime_error("Vulkan radiation-field scene extent is unknown" TARN_MAPPED_AREA_ADVICE);
    // Heights are the borders between layers, so 5 heights make 4 layers.
    const int32_t bands = request.num_bands, layers = request.layer_height_count - 1;
    // The forward run has no sun check of its own: a negative sun offset is no sun.
    check_photon_spectra(*this, bands, "Vulkan radiation-field", SunOffset::negative_is_none);
    check_spectral_reads(SpectralReads::everything);
    check_scene_light(LightReads::sun_and_sky, bands);
    validation::check_photon_light_range(photon_source_view(*this), bands, extent.x, extent.y, request.prob_sun);
    const SceneTables tables = photon_scene_tables(*this, "radiation field");

    const std::string& pass = flux_pipeline_.layout_description().calls.pass;
    const auto b = static_cast<uint64_t>(bands);
    // The product starts from a 64-bit factor, so the whole multiplication is done in 64 bits.
    const uint64_t grid = static_cast<uint64_t>(layers) * static_cast<uint64_t>(request.ny) *
                          static_cast<uint64_t>(request.nx) * b;
    const uint64_t leaf_slots = static_cast<uint64_t>(tables.primitive_count) + tables.media.size();
    VkPhysicalDeviceProperties properties;
    // The alignment differs between devices, and Vulkan requires the offset of a storage buffer
    // binding to be a multiple of it.
    vkGetPhysicalDeviceProperties(context_.physical_device, &properties);
    const ForwardAccumulatorLayout layout =
        forward_accumulator_layout(properties.limits.minStorageBufferOffsetAlignment, grid, b, leaf_slots);
    // Each region is one storage binding: all are refused by the storage range before any Buffer is made.
    for (int r = 0; r < kForwardRegions; ++r) require_storage_buffer_range(context_, layout.bytes(r), pass);

    PhotonSceneBuffers scene = photon_scene_buffers(context_, tables, pass);
    // Host-visible memory lets the CPU clear the tallies and read them directly, and coherent
    // memory spares it explicit flush and invalidate calls.
    Buffer accumulators(context_, layout.size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    accumulators.zero();
    // The same scales are given to the shader and to PhotonTallies, so counts are written and read
    // in one unit.
    const std::vector<float> scales = photon_tally_scales(photon_source_view(*this), bands, extent.x, extent.y,
                                                          request.num_photons, request.prob_sun);
    Buffer params_buffer = photon_params_buffer(context_, scales, pass);
    // One zero word stands in at every binding this run does not use, since the layout still
    // expects a buffer there.
    Buffer zero_word = pass_zero_buffer(context_, 4, pass);
    // Holds every border, one more value than there are layers, in the binding where the flux pass
    // puts its two slab heights.
    Buffer heights = pass_input_buffer(
        context_, backend::RequestBuffer<float>{request.layer_heights, static_cast<std::size_t>(request.layer_height_count)},
        pass);
    // Bindings 7 and 8 are the downwelling and upwelling maps of the flux pass, which a forward
    // run does not produce.
    for (const uint32_t k : {7u, 8u}) scene.bindings[k - 1] = {&zero_word};
    for (const uint32_t k : kUnusedPhotonBindings) scene.bindings[k - 1] = {&zero_word};
    if (!scene.has_media) {
        scene.bindings[kBindMedia - 1] = {&zero_word};
        scene.bindings[kBindMediumIds - 1] = {&zero_word};
    }
    // Listed in the order of ForwardRegion: grid goes to 12, leaf to 13, terrain to 14, escaped to
    // 20 and incident to 21. Reordering the enum without this table would send tallies to the
    // wrong region.
    const uint32_t region_binding[kForwardRegions] = {12, 13, 14, 20, 21};
    // Each binding covers only its region's own bytes, so the alignment gaps between regions
    // belong to none of them.
    for (int r = 0; r < kForwardRegions; ++r)
        scene.bindings[region_binding[r] - 1] = {&accumulators, layout.offset[static_cast<std::size_t>(r)],
                                                 layout.bytes(r)};
    scene.bindings[kBindParams - 1] = {&params_buffer};
    scene.bindings[kBindBounds - 1] = {&heights};

    // The pipelines are shared with simulate_flux, so a variant already built by either pass is
    // used again here.
    if (flux_pipeline_.pipeline(contract.variant.slot) == VK_NULL_HANDLE)
        create_flux_pipeline(contract.variant.slot == kFluxTurbid, contract.variant.slot == kFluxConstant);
    const PassDescriptorSet set(flux_pipeline_, scene.bindings, top_level());

    // max_bounces is left at its default of 0, as a forward run does not use it.
    FluxPassShape shape = photon_pass_shape(request, extent.x, extent.y);
    shape.decompose = request.decompose;
    shape.wavelength_offset = tables.wavelength_offset;
    shape.forward = true;
    shape.layers = static_cast<uint32_t>(layers);
    shape.terrain_instance_id = request.terrain_instance_id;
    shape.per_leaf = request.per_leaf;
    shape.primitives = tables.primitive_count;
    shape.material_medium_ids = static_cast<uint32_t>(tables.material_medium_ids.size());
    // Must come after the last change to the shape, because the record is a copy and later edits
    // would not reach it.
    const FluxPassParams params = flux_pass_params(*this, shape);

    results::ForwardResult r;
    r.nx = request.nx;
    r.ny = request.ny;
    r.layers = layers;
    r.bands = bands;
    // The leaf and terrain regions are read, and written, only where asked for.
    PhotonTallies tallies(scales);
    // All tallies share one buffer and differ only in the byte offset at which their region
    // starts.
    const auto place = [&](int tally, int region, uint64_t count) {
        tallies.place(tally, accumulators, layout.offset[static_cast<std::size_t>(region)], count);
    };
    place(kTallyGrid, kForwardGrid, grid);
    // The layout reserves a leaf element per band even without any slot, so the count placed here
    // is the true one, and nothing is placed when it would be 0.
    if (request.per_leaf && leaf_slots > 0) place(kTallyLeaf, kForwardLeaf, b * leaf_slots);
    // A negative instance id means no terrain was asked for. The host budget counts an empty
    // terrain array as 0.
    if (request.terrain_instance_id >= 0) place(kTallyTerrain, kForwardTerrain, b);
    place(kTallyEscaped, kForwardEscaped, b);
    place(kTallyIncident, kForwardIncident, b);
    double dispatch_seconds = 0.0;
    // The photons are traced in batches of at most flux_batch_photons_, all adding to the same
    // accumulators, and the error flags gathered on the way go into the result.
    r.native_error_flags = dispatch_photon_batches(context_, flux_pipeline_, contract.variant.slot, set,
                                                   params_buffer, params, request.num_photons, flux_batch_photons_,
                                                   progress, tallies, "Vulkan radiation-field", dispatch_seconds);
    tallies.drain();
    // Absorption is taken after the drain and before the budget, which subtracts the terrain and
    // grid power from what came in.
    tallies.take_absorption(r);
    // Runs only when the shader kept no budget; otherwise incident and escaped stay as the shader
    // tallied them.
    if (params.gpu_tally == 0.0f)
        host_photon_budget(*this, extent.x, extent.y, bands, request.prob_sun, r.terrain, r.grid, r.incident,
                           r.escaped);
    // Checks the finished result, including any budget values the host has just written.
    validation::check_photon_result_range(r, "forward");
    r.execution =
        vulkan_execution_record(backend::ExecutionWorkflow::optical_forward, "vulkan.ray_query.optical_forward");
    fill_provenance(r.execution, contract.selection);
    return r;
}

}  // namespace tarn::vulkan
