// The mesh SIF source assembly on the device: one invocation per element and
// emission band over the request's six arrays.
#include <cstdint>
#include <vector>

#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/sif/sif_passes.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

// The pass's single pipeline goes in slot 0, with its shader path resolved from the trace shader's
// path. The assembly calls this on first use, so a scene that runs no mesh SIF assembly builds no
// pipeline for it.
void VulkanSceneManager::create_mesh_sif_source_assembly_pipeline() {
    mesh_sif_source_assembly_pipeline_.ensure(0, resolve_shader_path(trace_shader_, "mesh_sif_source_assembly.spv"));
}

backend::MeshSifSourceAssemblyResult VulkanSceneManager::assemble_mesh_sif_source(
    const backend::MeshSifSourceAssemblyRequestView& view) {
    view.validate();
    if (mesh_sif_source_assembly_pipeline_.pipeline() == VK_NULL_HANDLE) create_mesh_sif_source_assembly_pipeline();

    const PassPipelines& pipelines = mesh_sif_source_assembly_pipeline_;
    const std::string& pass = pipelines.layout_description().calls.pass;
    // Both factors are widened before the multiplication, since their product can pass the 32-bit
    // range: 100,000 elements times 50,000 bands is 5,000,000,000.
    const uint64_t sources = static_cast<uint64_t>(view.n_elements) * static_cast<uint64_t>(view.n_emission_bands);
    std::vector<Buffer> buffers;
    // Position in this list is the binding number: six inputs at 0 to 5, then the zeroed normal
    // and reverse outputs at 6 and 7. The eight entries match the layout's buffer count, and the
    // downloads below rely on the same order.
    buffers.reserve(8);
    buffers.push_back(pass_input_buffer(context_, view.material_slots, pass));
    buffers.push_back(pass_input_buffer(context_, view.phi_f, pass));
    buffers.push_back(pass_input_buffer(context_, view.apar_top, pass));
    buffers.push_back(pass_input_buffer(context_, view.apar_bottom, pass));
    buffers.push_back(pass_input_buffer(context_, view.forward_matrices, pass));
    buffers.push_back(pass_input_buffer(context_, view.backward_matrices, pass));
    buffers.push_back(pass_zero_buffer(context_, sources * sizeof(float), pass));
    buffers.push_back(pass_zero_buffer(context_, sources * sizeof(float), pass));
    const PassDescriptorSet set(pipelines, buffers);

    const MeshSifSourceAssemblyPushConstants push{view.n_elements, view.n_materials, view.n_excitation_bands,
                                                  view.n_emission_bands};
    // The dispatch covers one item per (element, emission band) pair, the same count that sizes
    // both outputs.
    submit_one_dispatch(context_, pipelines, set, linear_dispatch_grid(sources, kSifGroupSize), &push);

    backend::MeshSifSourceAssemblyResult r;
    // Indices 6 and 7 are the two zeroed buffers pushed last. Swapping those pushes would exchange
    // the normal and reverse sources without any size mismatch to reveal it.
    r.normal_source = download_values<float>(buffers[6], sources);
    r.reverse_source = download_values<float>(buffers[7], sources);
    r.execution = vulkan_execution_record(backend::ExecutionWorkflow::sif_source_assembly,
                                          "vulkan.slang.mesh_sif_source_assembly");
    return r;
}

}  // namespace tarn::vulkan
