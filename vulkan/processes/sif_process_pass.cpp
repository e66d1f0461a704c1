// The SIF finalisation on the device: the field-program contract of its
// shader, and its pass, one invocation per element over the request's
// arrays, with zeros standing in for absent optional inputs.
#include <cstdint>
#include <string>
#include <vector>

#include "common/process/sif/sif_process_finalization.h"

#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/sif/sif_passes.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/processes/vulkan_process_backend.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// The contract check and the pipeline both take the shader name from here, so the program that is
// checked is the one that runs.
constexpr const char* kShader = "sif_process.spv";

}  // namespace

// Called from finalize_sif_elements while no pipeline exists. The float64 requirement is tested
// before the shader is resolved, under the same pass name the buffers use.
void VulkanSceneManager::create_sif_process_pipeline() {
    // The share of the selected absorption is a float quotient, taken in
    // double and rounded so that it is the one the processor computes.
    require_shader_float64(context_, sif_process_pipeline_.layout_description().calls.pass);
    sif_process_pipeline_.ensure(0, resolve_shader_path(trace_shader_, kShader));
}

// The device side of the common finalisation: finalize_sif_process receives this object and
// reaches the shader through the overrides below. It keeps no results of its own; the pipeline
// lives in the scene.
class VulkanSifFinalization final : public VulkanProcessBackend<backend::SifFinalizationBackend> {
public:
    using VulkanProcessBackend::VulkanProcessBackend;

    backend::FieldProgramSelection check_field_program_contract() override {
        return vulkan::check_field_program_contract(scene_, kShader);
    }
    void finalize_sif_elements(const backend::SifProcessRequestView& view, backend::SifProcessResult& r) override;
};

void VulkanSifFinalization::finalize_sif_elements(const backend::SifProcessRequestView& view,
                                                  backend::SifProcessResult& r) {
    // Built on first use and kept by the scene, so later requests skip the shader lookup and the
    // float64 requirement.
    if (scene_.sif_process_pipeline_.pipeline() == VK_NULL_HANDLE) scene_.create_sif_process_pipeline();
    const PassPipelines& pipeline = scene_.sif_process_pipeline_;
    const VulkanContext& context = scene_.context();

    const std::string& pass = pipeline.layout_description().calls.pass;
    const auto elements = static_cast<uint64_t>(view.n_elements);
    // Counts are widened to 64 bits before they are multiplied, so the products do not wrap at 32
    // bits. With 3 elements, 5 bands and 2 selected bands, spectrum is 15 and selected is 6.
    const uint64_t spectrum = elements * static_cast<uint64_t>(view.n_bands);
    const uint64_t selected = elements * static_cast<uint64_t>(view.n_selected_bands);
    const bool partition = view.has_partition();
    const bool element_yield = view.has_element_phi_f();
    // One 32-bit word per element for the shader. Without a partition the request's flags are not
    // read and all words stay zero.
    std::vector<uint32_t> partition_valid(elements, 0);
    if (partition) {
        for (uint64_t e = 0; e < elements; ++e) partition_valid[e] = view.absorption_partition_valid.data[e];
    }

    // The order of the pushes is part of the contract with the shader and with the downloads
    // below: positions 0 to 8 are inputs, 9 is the yield per element and 10 to 12 are the outputs
    // per selected band.
    std::vector<Buffer> buffers;
    buffers.reserve(13);
    buffers.push_back(pass_input_buffer(context, view.absorbed_top, pass));
    buffers.push_back(pass_input_buffer(context, view.absorbed_bottom, pass));
    buffers.push_back(partition ? pass_input_buffer(context, view.selected_absorbed_top, pass)
                                : pass_zero_buffer(context, spectrum * sizeof(float), pass));
    buffers.push_back(partition ? pass_input_buffer(context, view.selected_absorbed_bottom, pass)
                                : pass_zero_buffer(context, spectrum * sizeof(float), pass));
    buffers.push_back(pass_input_buffer(context, partition_valid, pass));
    buffers.push_back(pass_input_buffer(context, view.material_ids, pass));
    buffers.push_back(pass_input_buffer(context, view.material_phi_f, pass));
    buffers.push_back(pass_input_buffer(context, view.selected_band_indices, pass));
    buffers.push_back(element_yield ? pass_input_buffer(context, view.element_phi_f, pass)
                                    : pass_zero_buffer(context, elements * sizeof(float), pass));
    buffers.push_back(pass_zero_buffer(context, elements * sizeof(float), pass));
    for (int output = 0; output < 3; ++output)
        buffers.push_back(pass_zero_buffer(context, selected * sizeof(float), pass));
    const PassDescriptorSet set(pipeline, buffers);

    const SifProcessPushConstants push{view.n_elements, view.n_bands, view.n_selected_bands, element_yield ? 1 : 0,
                                       partition ? 1 : 0};
    submit_one_dispatch(context, pipeline, set, linear_dispatch_grid(elements, kSifGroupSize), &push);

    // The positions follow the push order above. A buffer added in front of them shifts these four
    // indices.
    r.phi_f = download_values<float>(buffers[9], elements);
    r.absorbed_top = download_values<float>(buffers[10], selected);
    r.absorbed_bottom = download_values<float>(buffers[11], selected);
    r.absorption_partition = download_values<float>(buffers[12], selected);
}

// The backend object lives for this call only, while the pipeline it creates stays with the scene.
backend::SifProcessResult VulkanSceneManager::finalize_sif_process(const backend::SifProcessRequestView& view) {
    VulkanSifFinalization sif(*this);
    return backend::finalize_sif_process(sif, view);
}

}  // namespace tarn::vulkan
