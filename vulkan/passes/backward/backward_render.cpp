// The backward image on the device: the scene's checks, the tables, the
// choice of mode and shader, the field-program artifact, the descriptor set
// of the optical layout, the sample passes in batches of at most 16 over
// bands of rows, and the readback of the radiance and the products.
#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/contract/field_program_mismatch.h"
#include "common/materials/registered_surface_ids.h"
#include "common/media/optical_turbid_medium_data.h"
#include "common/scene/table_entry.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_scene_tables.h"
#include "common/validation/band_count.h"
#include "vulkan/passes/backward/backward_scene_checks.h"
#include "vulkan/passes/backward/backward_source_fields.h"
#include "vulkan/device/dispatch_grid.h"
#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/passes/backward/optical_instance_state.h"
#include "vulkan/passes/backward/optical_params.h"
#include "vulkan/passes/backward/optical_record_tables.h"
#include "vulkan/passes/backward/optical_variant.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

constexpr const char* kPass = "optical";
// The transfer bits are needed for the radiance slot, which vkCmdFillBuffer clears and
// vkCmdCopyBuffer later reads.
constexpr VkBufferUsageFlags kAccumulatorUsage =
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// Workspace slots grow and never shrink, so each is bound over what this
// call put in it: a shader's .length() then sees the data, not the capacity.
template <class T>
BufferBinding fill_slot(const VulkanContext& context, Buffer& slot, const std::vector<T>& values) {
    const uint64_t bytes = values.size() * sizeof(T);
    // Capacity comes before the upload so that the slot can hold all the bytes. The binding
    // returned keeps the slot's address, so the slot must stay in place until the descriptor set
    // is written.
    ensure_buffer_capacity(context, slot, kAccumulatorUsage, bytes, kPass);
    slot.upload(values.data(), bytes);
    return {&slot, 0, bytes};
}

// A table that is empty binds as one placeholder record.
template <class T>
std::vector<T> or_one(std::vector<T> values, const T& placeholder) {
    // The vector is taken by value, so the placeholder goes into a copy and the caller's table
    // stays empty. One record is enough to keep the bound range above 0 bytes, which Vulkan
    // requires.
    if (values.empty()) values.push_back(placeholder);
    return values;
}

// A storage slot of `bytes` zeros.
BufferBinding zero_slot(const VulkanContext& context, Buffer& slot, uint64_t bytes) {
    // Rounds up to whole words: 5 bytes become 2 words, and the binding then covers 8 bytes.
    return fill_slot(context, slot, std::vector<uint32_t>((bytes + 3) / 4, 0u));
}

// Collects the scene and product traits from which choose_optical_render picks the mode, shader
// and pipeline. Most are read straight from the manager's tables; the loops widen or narrow a flag
// over all entries.
OpticalSceneKind scene_kind(const VulkanSceneManager& s, const requests::ProductRequest& products) {
    OpticalSceneKind k;
    // Media without any material that refers to them do not make the scene turbid; both tables
    // must have entries.
    k.turbid = !s.optical_turbid_media().empty() && !s.material_medium_ids().empty();
    for (const OpticalTurbidMediumData& m : s.optical_turbid_media())
        k.homogeneous = k.homogeneous || m.medium_kind == kHomogeneousMediumKind;
    k.state_fields = !s.process_state_fields().registry().resources().empty();
    const auto& textures = s.field_resources().textures();
    k.textures = !textures.empty();
    for (const Texture2DResource& t : textures)
        k.rgb_textures = k.rgb_textures || t.representation == FieldRepresentation::Rgb2Spec;
    k.emission_mode = static_cast<uint32_t>(s.emission_modes().mode());
    k.terrain_following = s.terrain_following();
    k.repetitive = s.repetition().tiled();
    k.products = products.standard_error || products.event_aov || products.scattering_order;
    // Both state slots, 4 and 5, must be bound; one alone does not count.
    k.primitive_sif = s.process_state_bindings()[4] >= 0 && s.process_state_bindings()[5] >= 0;
    // Starts true and is cleared by the first material with another surface model, so a scene with
    // no materials counts as all diffuse.
    k.all_diffuse_models = true;
    for (const MaterialData& m : s.materials())
        k.all_diffuse_models = k.all_diffuse_models && (m.surface_model_id == kSurfaceLambertianId ||
                                                        m.surface_model_id == kSurfaceDiffuseTransmitterId);
    return k;
}

// The material records as the surface shaders read them: the compiled
// property's energy policy in place of its index, its closure kind, and the
// index itself after them (-1 for both without a property), then 1 where the
// closures read the material's direct parameters, as the host's do for
// registered surfaces under the native profile "constant".
std::vector<GpuMaterialInfo> surface_material_records(const VulkanSceneManager& s, std::vector<GpuMaterialInfo> out,
                                                      backend::FieldProgramProfile native_profile) {
    const auto& properties = s.compiled_optical();
    const bool constant_profile = native_profile == backend::FieldProgramProfile::constant;
    // Record m of the packed table and material m of the scene are taken as the same material, so
    // the two must have equal order and `out` must not be longer.
    for (std::size_t m = 0; m < out.size(); ++m) {
        const MaterialData& material = s.materials()[m];
        const int32_t p = material.property_index;
        const bool known = table_has_entry(p, static_cast<int64_t>(properties.size()));
        const CompiledOpticalProperty* property = known ? &properties[static_cast<std::size_t>(p)] : nullptr;
        // Without a property the policy word is a plain 0, so the all-ones words that follow are
        // what mark the property as missing.
        out[m].property_index = property != nullptr ? static_cast<int32_t>(property->energy_policy) : 0;
        out[m].reserved[0] = property != nullptr ? static_cast<uint32_t>(property->closure_kind) : 0xFFFFFFFFu;
        out[m].reserved[1] = property != nullptr ? static_cast<uint32_t>(p) : 0xFFFFFFFFu;
        out[m].reserved[2] = constant_profile && material.type == MaterialType::RegisteredSurface ? 1u : 0u;
    }
    return out;
}

// Binding 11: the primitive temperatures, then the primitive emissivities,
// each as published (words 124 and 140 count them: a primitive added since
// reads none); one zero word for neither.
std::vector<float> primitive_thermal_values(const PrimitiveState& state) {
    // With 3 temperatures and 2 emissivities the emissivities sit at indices 3 and 4, so the
    // temperature count is also the offset of the second part. Either part may be empty without
    // the other.
    std::vector<float> out = state.temperatures;
    out.insert(out.end(), state.emissivities.begin(), state.emissivities.end());
    return or_one(std::move(out), 0.0f);
}

// Gives the device's rule for where a storage binding may start inside a buffer. The packed
// instance state needs it, because its five arrays are bound as separate ranges of one slot.
uint64_t storage_offset_alignment(const VulkanContext& context) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(context.physical_device, &properties);
    return properties.limits.minStorageBufferOffsetAlignment;
}

}  // namespace

// Runs one render from start to end: checks, packing into the workspace slots, pipelines,
// descriptor set, batched submissions, then readback. The slots outlive the call, so whatever the
// shaders accumulate into has to be cleared here each time. Bad arguments throw
// std::invalid_argument before the materials are compiled. If the device reports flags that are
// not a walk error, the result comes back with the flags and without images.
backend::ImageResult VulkanSceneManager::simulate_backward(int32_t spp, int32_t max_depth,
                                                           const requests::ProductRequest& products,
                                                           const ProgressCallback& progress) {
    check_backward_scene(*this);
    if (spp < 1)
        throw std::invalid_argument("Vulkan: samples per pixel must be positive" +
                                    backend::named_counts({{"spp", spp}}));
    if (max_depth < 1)
        throw std::invalid_argument("Vulkan: maximum path depth must be positive" +
                                    backend::named_counts({{"max_depth", max_depth}}));
    // The order matters: the next check looks at compiled data, so the material fields have to be
    // compiled first.
    compile_material_fields();
    check_backward_compiled_scene(*this);
    check_spectral_reads(SpectralReads::everything);
    check_scene_light(LightReads::sun_and_sky, num_bands_);
    if (modes_.mode() == EmissionMode::Thermal) check_emitting_temperatures(EmissionReads::thermal_image);
    // The requirements are dereferenced below for the workflow and the profile, so their absence
    // has to be caught here.
    if (!field_program_requirements_)
        backend::throw_field_program_requirement_mismatch("native scene has no compiler Field requirements");
    const OpticalSceneKind kind = scene_kind(*this, products);
    const OpticalRenderChoice choice =
        choose_optical_render(kind, field_program_requirements_->workflow, field_program_requirements_->profile);

    const backend::SensorData sensor = sensor_;
    const int32_t width = sensor.width, height = sensor.height, bands = num_bands_;
    backend::ImageResult result;
    result.width = width;
    result.height = height;
    result.channels = bands;
    // Multiplied in 64 bits, since an image of 4096 x 4096 with 200 bands has 3355443200 values,
    // more than an int32_t holds.
    const uint64_t values = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(bands);
    const int32_t rows_per_batch = optical_rows_per_batch(width, height, bands, spp, optical_batch_budget_);
    const uint64_t band_groups = static_cast<uint64_t>(optical_band_groups(bands));
    // The working areas cover one band of rows, not the whole image, and hold one item per pixel
    // and group of four bands. With 5 bands, width 100 and 10 rows that is 2 x 100 x 10 = 2000
    // items.
    const uint64_t area_items = band_groups * static_cast<uint64_t>(width) * static_cast<uint64_t>(rows_per_batch);
    // The wavefront mode keeps an item for each sample of a batch as well, so this area grows with
    // the number of passes in a batch.
    const uint64_t sample_items = area_items * static_cast<uint64_t>(std::min(spp, kOpticalPassesPerBatch));
    // A max_output_order of 3 gives 5 slices, or 6 on the device when the scene has a homogeneous
    // medium.
    const uint64_t order_slices = products.scattering_order ? static_cast<uint64_t>(products.max_output_order) + 2 : 0;
    // Scenes with homogeneous media carry one more order slice on the device.
    const uint64_t device_order_slices = order_slices + (products.scattering_order && kind.homogeneous ? 1 : 0);
    // The sizes are, in order, radiance, event images, order images, area A and the sample area.
    // They are tested before any slot grows, so a request too large for one storage binding fails
    // before the workspace is touched. Sizes of unused products come out as 0, except the event
    // images, which are tested in every case.
    for (const uint64_t bytes : {values * 4, values * 16, device_order_slices * values * 4, area_items * 32,
                                 choice.wavefront ? sample_items * 32 : 0})
        require_storage_buffer_range(context_, bytes, kPass);

    SceneTables tables = pack_scene_tables(*this, SceneTableOptions{kPass, InstanceRows::normal, true, true, false});
    const BackwardSourceFields source_fields =
        bind_backward_source_fields(context_, turbid_, kind.emission_mode, static_cast<uint32_t>(bands),
                                    static_cast<uint64_t>(num_instances()));
    const std::vector<GpuMaterialInfo> materials =
        surface_material_records(*this, tables.materials, field_program_requirements_->profile);

    OpticalParamsInputs in;
    in.sensor = sensor;
    in.terrain_following = terrain_following_;
    in.bands = bands;
    in.spp = spp;
    in.max_depth = max_depth;
    in.products = products;
    in.emitter = emitter_;
    in.sky = sky_;
    in.repetition = repetition_;
    in.scene_max_z = bounds_.max.z;
    in.scene_min_z = bounds_.min.z;
    in.scene_extent = transport::scene_box_extent(bounds_.min, bounds_.max);
    in.emission_mode = kind.emission_mode;
    in.wavelength_index = tables.wavelength_offset;
    const int32_t primitives = n_primitives();
    // The alignment goes into the packing because the offsets it returns are used unchanged as
    // descriptor offsets for bindings 19 to 23.
    const OpticalInstanceState instance_state =
        pack_optical_instance_state(state_, num_instances(), storage_offset_alignment(context_));
    // Binding 11 holds at least one word even when both arrays are empty, so the shader cannot
    // judge presence from its length; these flags and the counts below carry that.
    in.primitive_temperatures = !state_.temperatures.empty();
    in.primitive_emissivities = !state_.emissivities.empty();
    in.primitive_temperature_count = static_cast<uint32_t>(state_.temperatures.size());
    in.primitive_emissivity_count = static_cast<uint32_t>(state_.emissivities.size());
    in.instance_thermal = instance_state.thermal;
    in.instance_sif = instance_state.sif;
    in.instance_sif_grids = instance_state.sif_grids;
    in.passive_observation = source_fields.present;
    // Pre-assembled spectra of both faces that fit the scene's primitives and bands.
    in.sided_sif = state_.sif_sources_preassembled && state_.current_sif_spectra(primitives) != nullptr &&
                   state_.n_sif_bands == bands;
    in.preassembled_sif = state_.sif_sources_preassembled;
    in.fluorescence_matrix_set_id = state_.fluorescence_matrix_set_id;
    in.primitive_sif_slots = kind.primitive_sif;
    in.primitive_count = tables.primitive_count;
    in.media = static_cast<uint32_t>(tables.media.size());
    in.medium_ids = static_cast<uint32_t>(tables.material_medium_ids.size());
    in.homogeneous_medium = kind.homogeneous;
    GpuOpticalParams params = pack_optical_params(in);

    // Made on the first render and kept, so later calls reuse the buffers that are already large
    // enough.
    if (!optical_workspace_) optical_workspace_ = std::make_unique<OpticalWorkspace>();
    auto& slots = optical_workspace_->slots;
    std::array<BufferBinding, kOpticalSlotCount> bound{};  // each slot over what this call put in it
    // An empty table is bound as one value-initialised record. Tables that need another
    // placeholder do not go through this helper.
    const auto fill = [&](std::size_t slot, const auto& values) {
        bound[slot] = fill_slot(context_, slots[slot], or_one(values, {}));
    };
    fill(kOpticalPositions, tables.positions);
    fill(kOpticalNormals, tables.normals);
    fill(kOpticalTriangles, tables.triangles);
    fill(kOpticalMeshes, tables.meshes);
    fill(kOpticalInstances, tables.instances);
    fill(kOpticalMaterials, materials);
    fill(kOpticalSpectral, tables.spectral);
    fill(kOpticalPrimitiveOffsets, tables.instance_primitive_offsets);
    fill(kOpticalTemperatures, primitive_thermal_values(state_));
    fill(kOpticalSifSpectra, state_.sif_spectra);
    bound[kOpticalMedia] = fill_slot(context_, slots[kOpticalMedia], or_one(tables.media, placeholder_medium()));
    bound[kOpticalMediumIds] = fill_slot(context_, slots[kOpticalMediumIds], or_one(tables.material_medium_ids, -1));
    fill(kOpticalInstanceState, instance_state.words);
    fill(kOpticalFieldDescriptors, tables.field_descriptors);
    fill(kOpticalOpticalProperties, tables.optical_properties);
    fill(kOpticalThermalProperties, pack_thermal_properties(compiled_thermal_));
    fill(kOpticalTexcoords, tables.texcoords);
    fill(kOpticalTextures, tables.textures);
    fill(kOpticalTexels, tables.texel_values);
    fill(kOpticalTextureWavelengths, tables.texture_wavelengths);
    const StateFieldTables state = pack_state_field_tables(process_state_fields_, process_state_bindings_);
    fill(kOpticalStateEntries, state.entries);
    fill(kOpticalStateValues, state.values);
    fill(kOpticalSlotWords, state.slot_handles);
    // This upload gives the slot its size and its binding; the submission loop writes the block
    // again for each batch.
    fill(kOpticalParams, std::vector<uint32_t>(params.begin(), params.end()));
    // Cleared on every call, as the slot persists and flags from an earlier render would otherwise
    // be reported for this one.
    bound[kOpticalErrorFlags] = zero_slot(context_, slots[kOpticalErrorFlags], 4);
    // Products that were not requested get no slot contents here; their bindings fall back to the
    // radiance buffer further down.
    if (products.standard_error) {
        bound[kOpticalRunningMean] = zero_slot(context_, slots[kOpticalRunningMean], values * 4);
        bound[kOpticalSquaredDeviations] = zero_slot(context_, slots[kOpticalSquaredDeviations], values * 4);
    }
    // Four values of 4 bytes for each pixel and band, which matches the 4 * values floats read
    // back at the end.
    if (products.event_aov) bound[kOpticalEventImages] = zero_slot(context_, slots[kOpticalEventImages], 4 * values * 4);
    if (products.scattering_order)
        bound[kOpticalOrderImages] = zero_slot(context_, slots[kOpticalOrderImages], device_order_slices * values * 4);
    // Only sizes the slot. The host writes nothing to these areas, so a shader must not count on
    // their first contents.
    const auto grow = [&](std::size_t slot, uint64_t bytes) {
        ensure_buffer_capacity(context_, slots[slot], VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, bytes, kPass);
        bound[slot] = {&slots[slot], 0, bytes};
    };
    grow(kOpticalAreaA, area_items * 32);
    for (const std::size_t area : {kOpticalAreaB, kOpticalAreaC, kOpticalAreaD}) grow(area, area_items * 16);
    if (choice.wavefront) {
        grow(kOpticalSampleArea, sample_items * 32);
    } else {
        // Without the wavefront pair the sample area is not needed, and its memory is given back
        // instead of being held for a later call. The layout still has the binding, so area C is
        // bound in its place; this relies on area C having been grown above.
        slots[kOpticalSampleArea].release();
        bound[kOpticalSampleArea] = bound[kOpticalAreaC];
    }
    const uint64_t radiance_bytes = values * 4;
    // Radiance lives in device-local memory for the shaders, and a separate host-readable slot
    // receives a copy once all batches are done.
    const Buffer& radiance = ensure_buffer_capacity(context_, slots[kOpticalRadiance], kAccumulatorUsage,
                                                    radiance_bytes, kPass, kDeviceLocalMemory);
    const Buffer& readback = ensure_buffer_capacity(context_, slots[kOpticalReadback],
                                                    VK_BUFFER_USAGE_TRANSFER_DST_BIT, radiance_bytes, kPass,
                                                    kReadbackMemory);
    // The batches add to what is already in the image, so it starts at zero. The barrier makes the
    // fill visible to the first dispatch.
    context_.immediate_submit([&](VkCommandBuffer cmd) {
        vkCmdFillBuffer(cmd, radiance.buffer, 0, radiance_bytes, 0);
        barrier_transfer_to_dispatch(cmd);
    });

    const auto creation_start = std::chrono::steady_clock::now();
    const OpticalPipelineRequest& p = choice.pipeline;
    // Pipelines stay with the manager, so a variant made by an earlier call is reused and the
    // measured creation time is then close to 0.
    if (optical_pipelines_.variant(choice.variant) == VK_NULL_HANDLE)
        create_optical_pipeline(0, p.turbid, p.constant, p.sampled, p.workflow, p.profile, p.homogeneous);
    if (choice.wavefront) create_optical_wavefront_pipelines(choice.diffuse_wavefront);
    const double creation_seconds = seconds_since(creation_start);

    // The artifact is the file dispatched, or the composite of the wavefront pair.
    const std::vector<std::string> files = optical_render_files(choice);
    // A single file is checked under its own name with the chosen profile. A wavefront render uses
    // more than one file, so an identity is first formed over the list of files and the contract
    // is checked against that.
    const FieldProgramSelection contract =
        files.size() == 1 ? check_field_program_contract(*this, files[0], bands, p.profile)
                          : check_field_program_contract_with_source(
                                *this, native_artifact_source_identity(trace_shader_, files), bands);
    result.execution = vulkan_execution_record(
        backend::ExecutionWorkflow::optical_backward,
        choice.wavefront ? "vulkan.wavefront.optical_backward" : "vulkan.ray_query.optical_backward");
    fill_provenance(result.execution, contract);
    result.execution.pipeline_create_jit_seconds = creation_seconds;

    bound[kOpticalRadiance] = {&slots[kOpticalRadiance], 0, radiance_bytes};
    // The pass has one fixed layout, so a product that was not requested still needs a valid
    // descriptor. The radiance buffer fills that place because it exists in every render.
    const auto or_radiance = [&](bool requested, std::size_t slot) {
        return requested ? bound[slot] : bound[kOpticalRadiance];
    };
    std::vector<BufferBinding> bindings;
    // The position in this list sets the binding number. The acceleration structure is binding 0,
    // so element i becomes binding i + 1: these fourteen are bindings 1 to 14, and the four
    // products after them are 15 to 18. Moving one entry shifts all that follow.
    for (const std::size_t slot : {kOpticalPositions, kOpticalNormals, kOpticalTriangles, kOpticalMeshes,
                                   kOpticalInstances, kOpticalMaterials, kOpticalSpectral, kOpticalRadiance,
                                   kOpticalParams, kOpticalPrimitiveOffsets, kOpticalTemperatures, kOpticalSifSpectra,
                                   kOpticalMedia, kOpticalMediumIds})
        bindings.push_back(bound[slot]);
    bindings.push_back(or_radiance(products.standard_error, kOpticalRunningMean));
    bindings.push_back(or_radiance(products.standard_error, kOpticalSquaredDeviations));
    bindings.push_back(or_radiance(products.event_aov, kOpticalEventImages));
    bindings.push_back(or_radiance(products.scattering_order, kOpticalOrderImages));
    // 19-23: the per-instance turbid state; 24-29, the resident source field, else binding 19's.
    for (std::size_t k = 0; k < 5; ++k)
        bindings.push_back({&slots[kOpticalInstanceState], instance_state.offset[k], instance_state.bytes[k]});
    // Element 18 is binding 19. It is copied and not held by reference, because the push_back
    // calls that follow may move the vector's storage.
    const BufferBinding binding_19 = bindings[19 - 1];
    for (const BufferBinding& b : source_fields.bindings) bindings.push_back(source_fields.present ? b : binding_19);
    // These sixteen follow binding 29 and so become 30 to 45, with the error flags last.
    for (const std::size_t slot :
         {kOpticalFieldDescriptors, kOpticalOpticalProperties, kOpticalThermalProperties, kOpticalTexcoords,
          kOpticalTextures, kOpticalTexels, kOpticalTextureWavelengths, kOpticalStateEntries, kOpticalStateValues,
          kOpticalSlotWords, kOpticalAreaA, kOpticalAreaB, kOpticalAreaC, kOpticalAreaD, kOpticalSampleArea,
          kOpticalErrorFlags})
        bindings.push_back(bound[slot]);
    // Lives until the function returns, so the set outlasts every submission that uses it.
    const PassDescriptorSet set(optical_pipelines_.family(), bindings, top_level());

    const VkPipeline ray_query = optical_pipelines_.variant(choice.variant);
    const VkPipeline trace = optical_pipelines_.wavefront_trace(choice.diffuse_wavefront);
    const VkPipeline resolve = optical_pipelines_.wavefront_resolve();
    const VkPipelineLayout layout = optical_pipelines_.layout();
    const VkDescriptorSet descriptor_set = set.set();
    PassProgress reports(progress);
    // The progress object starts before the clock, so that first step is not part of the dispatch
    // time.
    reports.start();
    const auto dispatch_start = std::chrono::steady_clock::now();
    const OpticalSubmissions submissions(height, spp, rows_per_batch);
    // Sample batches are split into bands of rows, and each submission covers one band for one
    // batch.
    for (int64_t k = 0; k < submissions.size(); ++k) {
        const OpticalSubmission s = submissions[k];
        // Only the batch part of the parameters changes between submissions. All of them read the
        // same parameter slot, so it may be rewritten only while no dispatch is running; here that
        // is between one immediate submission and the next.
        set_optical_params_batch(params, s);
        slots[kOpticalParams].upload(params.data(), sizeof(params));
        const auto w = static_cast<uint64_t>(width), rows = static_cast<uint64_t>(s.rows);
        context_.immediate_submit([&](VkCommandBuffer cmd) {
            bind_pass_sets(cmd, context_, layout, descriptor_set);
            if (choice.wavefront) {
                vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, trace);
                // One invocation per pixel and pass, in workgroups of 64, rounded up: 100 x 10
                // pixels with 1 pass are 1000 items, so (1000 + 63) / 64 = 16 groups. The extra
                // invocations of the last group lie past the end of the work.
                vkCmdDispatch(cmd, static_cast<uint32_t>((w * rows * static_cast<uint64_t>(s.passes) + 63) / 64), 1,
                              1);
                // The resolve dispatch reads what the trace dispatch wrote, and without the
                // barrier the two could overlap.
                barrier_dispatch_to_dispatch(cmd);
                vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, resolve);
                // Counted per pixel and band and no longer per pass, so its size does not depend
                // on how many samples the batch has.
                vkCmdDispatch(cmd, static_cast<uint32_t>((w * rows * static_cast<uint64_t>(bands) + 63) / 64), 1, 1);
            } else {
                vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, ray_query);
                // Here a workgroup covers 8 x 8 pixels of the band: a width of 100 gives 13
                // groups, and the last one is partly outside the image.
                vkCmdDispatch(cmd, static_cast<uint32_t>((w + 7) / 8), static_cast<uint32_t>((rows + 7) / 8), 1);
            }
            // The next submission goes on accumulating into the same images, so the writes of this
            // one must be visible to it.
            barrier_dispatch_to_dispatch(cmd);
        });
        // The samples of a batch are complete only when its last band of rows is done, so progress
        // is reported then. With height 100 and 40 rows per batch the bands start at 0, 40 and 80,
        // and only the third, with 80 + 20 >= 100, reports.
        const bool last_band = s.first_row + s.rows >= height;
        if (last_band) reports.report(std::min(s.first_pass + s.passes, spp), spp);
    }
    // Covers the uploads, submissions and progress reports of the loop, but not the final copy.
    result.execution.dispatch_seconds = seconds_since(dispatch_start);
    context_.immediate_submit([&](VkCommandBuffer cmd) {
        // The first barrier orders the last shader writes before the copy, and the second one
        // makes the copy visible to the host before it is read.
        barrier_dispatch_to_copy(cmd, true);
        const VkBufferCopy copy{0, 0, radiance_bytes};
        vkCmdCopyBuffer(cmd, radiance.buffer, readback.buffer, 1, &copy);
        barrier_copy_to_host(cmd);
    });

    // Read before any image, since a render with flags set must not hand out its values.
    uint32_t flags = 0;
    slots[kOpticalErrorFlags].download(&flags, sizeof(flags));
    // An error of the walk (bits 16 to 23) is raised as the host renderer raises it.
    if (transport::transport_error_of(flags) != transport::TransportError::none) transport::raise_transport_fault(flags);
    result.native_error_flags = static_cast<int32_t>(flags);
    // The result already has its size, execution record and flags, but radiance and products stay
    // empty. Callers have to look at native_error_flags before they use the images.
    if (flags != 0) return result;
    result.radiance = download_values<float>(readback, values);
    // The device delivers summed squared deviations, which are turned into the error of the mean
    // here. With spp 1 there is no spread to estimate and all values are 0.
    if (products.standard_error)
        result.standard_error =
            optical_standard_error(download_values<float>(slots[kOpticalSquaredDeviations], values), spp);
    if (products.event_aov) result.event_aov = download_values<float>(slots[kOpticalEventImages], 4 * values);
    if (products.scattering_order) {
        // Counts the slices returned, not those on the device: the additional slice of a scene
        // with homogeneous media is not read back.
        result.scattering_order_count = static_cast<int32_t>(order_slices);
        result.scattering_order = download_values<float>(slots[kOpticalOrderImages], order_slices * values);
    }
    return result;
}

}  // namespace tarn::vulkan
