/*
 * Takes a photon pass from the scene to its dispatched batches: it picks the shader variant, packs
 * and uploads the scene tables, and runs the photons. The parameter Buffer is the channel between
 * host and shader: the host writes the record before each batch and reads two words of it back
 * afterwards. The tally scales behind the record are uploaded once and stay in place for the run.
 * The binding table points into the Buffers stored beside it, so the two must be kept together.
 */
#include "vulkan/passes/photons/photon_pass_run.h"

#include <algorithm>
#include <chrono>

#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// A table's Buffer; an empty table (a scene without instances) binds one zero record.
template <class T>
Buffer table_buffer(const VulkanContext& context, const std::vector<T>& values, const std::string& pass) {
    if (values.empty()) return pass_zero_buffer(context, sizeof(T), pass);
    return pass_input_buffer(context, values, pass);
}

}  // namespace

PhotonPassContract photon_pass_contract(const VulkanSceneManager& scene) {
    const auto& stored = scene.field_program_requirements();
    // A scene without stored requirements counts as not constant.
    const bool constant = stored && stored->profile == backend::FieldProgramProfile::constant;
    const FluxVariantChoice variant = flux_variant(!scene.optical_turbid_media().empty(), constant);
    // The profile follows from the slot chosen, not from `constant`, so the contract is checked
    // for the shader that will run even if the choice fell on another slot.
    const auto profile = variant.slot == kFluxConstant ? backend::FieldProgramProfile::constant
                                                       : backend::FieldProgramProfile::reconstructed;
    return {variant, check_field_program_contract(scene, variant.shader, 128, profile)};
}

SceneTables photon_scene_tables(const VulkanSceneManager& scene, const std::string& pass) {
    SceneTableOptions options;
    options.pass = pass;
    options.registered_surfaces_only = true;
    return pack_scene_tables(scene, options);
}

PhotonSceneBuffers photon_scene_buffers(const VulkanContext& context, const SceneTables& t, const std::string& pass) {
    PhotonSceneBuffers out;
    out.has_media = !t.media.empty();
    // The bindings hold pointers to elements of this vector, so it must not reallocate while it is
    // filled. With media there are exactly 16 add calls; a further table needs a larger reserve.
    out.buffers.reserve(16);
    out.bindings.assign(29, BufferBinding{});
    const auto add = [&](uint32_t binding, Buffer b) {
        out.buffers.push_back(std::move(b));
        // Bindings count from 1 and the vector from 0: binding 24 goes to slot 23.
        out.bindings[binding - 1] = {&out.buffers.back()};
    };
    add(kBindNormals, table_buffer(context, t.normals, pass));
    add(kBindTriangles, table_buffer(context, t.triangles, pass));
    add(kBindMeshes, table_buffer(context, t.meshes, pass));
    add(kBindInstances, table_buffer(context, t.instances, pass));
    add(kBindMaterials, table_buffer(context, t.materials, pass));
    add(kBindSpectral, table_buffer(context, t.spectral, pass));
    add(kBindPrimitiveOffsets, table_buffer(context, t.instance_primitive_offsets, pass));
    add(kBindPositions, table_buffer(context, t.positions, pass));
    // Without media, slots 17 and 18 keep their default BufferBinding, and has_media tells the
    // caller so.
    if (out.has_media) {
        add(kBindMedia, table_buffer(context, t.media, pass));
        add(kBindMediumIds, table_buffer(context, t.material_medium_ids, pass));
    }
    add(kBindFieldDescriptors, table_buffer(context, t.field_descriptors, pass));
    add(kBindOpticalProperties, table_buffer(context, t.optical_properties, pass));
    add(kBindTexcoords, table_buffer(context, t.texcoords, pass));
    add(kBindTextures, table_buffer(context, t.textures, pass));
    add(kBindTexels, table_buffer(context, t.texel_values, pass));
    add(kBindTextureWavelengths, table_buffer(context, t.texture_wavelengths, pass));
    return out;
}

Buffer photon_params_buffer(const VulkanContext& context, const std::vector<float>& band_scales,
                            const std::string& pass) {
    // The record stays zero until the first batch uploads it. Three bands with two sources give 6
    // scales, so 24 bytes follow the record.
    Buffer b = pass_zero_buffer(context, sizeof(FluxPassParams) + 4 * band_scales.size(), pass);
    b.upload(band_scales.data(), 4 * band_scales.size(), sizeof(FluxPassParams));
    return b;
}

uint32_t dispatch_photon_batches(const VulkanContext& context, const PassPipelines& pipelines, FluxVariant variant,
                                 const PassDescriptorSet& set, Buffer& params_buffer, FluxPassParams params,
                                 int64_t num_photons, uint32_t batch_limit, const ProgressCallback& callback,
                                 PhotonTallies& tallies, const std::string& pass, double& dispatch_seconds) {
    const auto start = std::chrono::steady_clock::now();
    PassProgress progress(callback);
    progress.start();
    uint32_t flags = 0;
    // A run of 0 photons dispatches nothing and returns 0. batch_limit must be at least 1, or
    // `done` would never advance.
    for (int64_t done = 0; done < num_photons && flags == 0;) {
        // The minimum is taken in 64 bits before narrowing. 2,500 photons with a limit of 1,000
        // run as 1,000, 1,000 and 500, with first photons 0, 1,000 and 2,000.
        const auto batch = static_cast<uint32_t>(std::min<int64_t>(num_photons - done, batch_limit));
        params.batch_photons = batch;
        params.first_photon = static_cast<uint32_t>(done);
        // Both words are cleared for each batch; otherwise a drain bit from an earlier batch would
        // be read again. The upload covers the record only and leaves the scales behind it
        // untouched.
        params.abort_flags = 0;
        params.tally_word = 0;
        params_buffer.upload(&params, sizeof params);
        context.immediate_submit([&](VkCommandBuffer cmd) {
            bind_pass(cmd, pipelines, set, variant);
            dispatch(cmd, flux_dispatch_grid(batch, params.bands));
            barrier_dispatch_to_dispatch_and_host(cmd);
        });
        uint32_t word = 0, tally_word = 0;
        params_buffer.download(&word, sizeof word, offsetof(FluxPassParams, abort_flags));
        params_buffer.download(&tally_word, sizeof tally_word, offsetof(FluxPassParams, tally_word));
        flags |= word;
        // Must come before the drain: it throws, so accumulators that passed their range are not
        // added to the sums.
        check_tally_overflow(tally_word, pass);
        if ((tally_word & kTallyDrain) != 0) tallies.drain();
        // A batch that reports an abort still counts as done and is reported; the loop condition
        // ends the run afterwards.
        done += batch;
        progress.report(done, num_photons);
    }
    // Includes the readbacks, drains and progress callbacks, and is not set when the loop throws.
    dispatch_seconds = seconds_since(start);
    return flags;
}

}  // namespace tarn::vulkan
