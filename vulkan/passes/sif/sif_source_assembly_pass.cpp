// The instance SIF source assembly on the device: four phases in one
// submission, each over its own entries (samples, spatial, orientation and
// joint field entries), ordered by barriers.
#include <array>
#include <cstdint>
#include <vector>

#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/sif/sif_passes.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

void VulkanSceneManager::create_sif_source_assembly_pipeline() {
    // Sums run in double precision, as on the processor.
    require_shader_float64(context_, sif_source_assembly_pipeline_.layout_description().calls.pass);
    // One shader module serves the four phases. The phase word in the push record tells it which
    // one a dispatch runs.
    sif_source_assembly_pipeline_.ensure(0, resolve_shader_path(trace_shader_, "sif_source_assembly.spv"));
}

backend::SifSourceAssemblyResult VulkanSceneManager::assemble_sif_source(
    const backend::SifSourceAssemblyRequestView& view) {
    view.validate();
    if (sif_source_assembly_pipeline_.pipeline() == VK_NULL_HANDLE) create_sif_source_assembly_pipeline();

    const PassPipelines& pipelines = sif_source_assembly_pipeline_;
    const std::string& pass = pipelines.layout_description().calls.pass;
    const auto instances = static_cast<uint64_t>(view.n_instances);
    const auto samples = static_cast<uint64_t>(view.n_samples);
    const auto bands = static_cast<uint64_t>(view.n_bands);
    const auto cells = static_cast<uint64_t>(view.cell_stride);
    // Angular bins form a theta by phi grid: 4 theta bins and 8 phi bins give 32 bins for each
    // instance.
    const uint64_t bins = static_cast<uint64_t>(view.theta_bins) * static_cast<uint64_t>(view.phi_bins);
    // The joint size comes from the shared backend helper, so the device buffers and the returned
    // vectors have the length the backend defines.
    const uint64_t joint = backend::sif_joint_field_size(view);
    // Entries of each phase: samples, then the spatial, orientation and joint fields.
    const std::array<uint64_t, 4> phase_items = {samples, bands * instances * cells, bands * instances * bins, joint};

    std::vector<Buffer> buffers;
    // Eight inputs at bindings 0 to 7 and ten zeroed buffers at 8 to 17 make up the layout's 18.
    // Vector position is the binding number, so a push added in the middle would shift the later
    // bindings and the download indices below.
    buffers.reserve(18);
    buffers.push_back(pass_input_buffer(context_, view.positions, pass));
    buffers.push_back(pass_input_buffer(context_, view.normals, pass));
    buffers.push_back(pass_input_buffer(context_, view.instance_ids, pass));
    buffers.push_back(pass_input_buffer(context_, view.grid_dims, pass));
    buffers.push_back(pass_input_buffer(context_, view.source_band_major, pass));
    buffers.push_back(pass_input_buffer(context_, view.direct_source_band_major, pass));
    buffers.push_back(pass_input_buffer(context_, view.bounds_min, pass));
    buffers.push_back(pass_input_buffer(context_, view.bounds_max, pass));
    // The first entry lands at binding 8 and the last at 17. Bindings 8 to 11 are the returned
    // fields and 14 to 16 the returned counts. Bindings 12, 13 and 17 stay on the device and are
    // not read back.
    const uint64_t zeroed_words[10] = {phase_items[1],     phase_items[2], joint, joint, instances * bands,
                                       instances * bands, instances * cells, instances * bins, instances * cells * bins,
                                       instances};
    // Sizes are in words because the floats and the 32-bit counts both take 4 bytes.
    for (const uint64_t words : zeroed_words) buffers.push_back(pass_zero_buffer(context_, words * 4, pass));
    const PassDescriptorSet set(pipelines, buffers);

    SifSourceAssemblyPushConstants push{0,          view.n_instances, view.n_samples, view.n_bands,
                                        view.cell_stride, view.theta_bins, view.phi_bins};
    context_.immediate_submit([&](VkCommandBuffer cmd) {
        bind_pass(cmd, pipelines, set);
        for (uint32_t phase = 0; phase < 4; ++phase) {
            push.phase = phase;
            // Push constants are copied into the command buffer when recorded, so one record can
            // be changed and pushed again for each phase.
            push_record(cmd, pipelines, push);
            dispatch(cmd, linear_dispatch_grid(phase_items[phase], kSifGroupSize));
            // A phase may read what the one before it wrote, so its writes must be finished and
            // visible first. The last phase has no successor and gets the host barrier below
            // instead.
            if (phase < 3) barrier_dispatch_to_dispatch(cmd);
        }
        // The fence alone does not make shader writes visible to the host.
        barrier_dispatch_to_host(cmd);
    });

    backend::SifSourceAssemblyResult r;
    r.spatial_field = download_values<float>(buffers[8], phase_items[1]);
    r.orientation_field = download_values<float>(buffers[9], phase_items[2]);
    r.joint_field = download_values<float>(buffers[10], joint);
    r.direct_joint_field = download_values<float>(buffers[11], joint);
    // Counts are integers without a band dimension, unlike the spatial and orientation fields: 2
    // instances of 10 cells give 20 spatial counts whatever the number of bands.
    r.spatial_counts = download_values<uint32_t>(buffers[14], instances * cells);
    r.orientation_counts = download_values<uint32_t>(buffers[15], instances * bins);
    r.joint_counts = download_values<uint32_t>(buffers[16], instances * cells * bins);
    r.execution =
        vulkan_execution_record(backend::ExecutionWorkflow::sif_source_assembly, "vulkan.slang.sif_source_assembly");
    return r;
}

}  // namespace tarn::vulkan
