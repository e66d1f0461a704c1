/*
 * Makes the device bundles for domains, states and fields as the shared commits ask for them.
 * Domain and state bundles need only the context, while field bundles also take two kernels, whose
 * pipelines this object holds so that successive fields reuse them.
 */
#include "vulkan/turbid/vulkan_turbid_residency.h"

#include "vulkan/device/shader_identity.h"
#include "vulkan/turbid/turbid_domain_buffers.h"
#include "vulkan/turbid/turbid_field_assembly.h"
#include "vulkan/turbid/turbid_field_buffers.h"
#include "vulkan/turbid/turbid_observation_source.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace tarn::vulkan {

VulkanTurbidResidency::VulkanTurbidResidency(const VulkanContext& context, std::string trace_shader)
    : context_(context), trace_shader_(std::move(trace_shader)),
      assemble_pipeline_(context, turbid_field_assemble_layout()),
      source_pipeline_(context, turbid_observation_source_layout()) {}

std::unique_ptr<backend::TurbidResidentBuffers> VulkanTurbidResidency::domain_buffers(
    const backend::TurbidDomainStorage::Resident& resident) {
    return std::make_unique<TurbidDomainBuffers>(context_, resident);
}

// The bundle packs the state on construction but has no device buffers yet; those come with its
// allocate() and upload() calls.
std::unique_ptr<backend::TurbidResidentBuffers> VulkanTurbidResidency::state_buffers(
    const backend::OwnedTurbidState& state) {
    return std::make_unique<TurbidStateBuffers>(context_, state);
}

// The kernels carry the addresses of this object's pipelines, so it must outlive their use. The
// casts are unchecked and share ownership with the pointers passed in, rather than copying the
// bundles.
std::unique_ptr<backend::TurbidFieldResidentBuffers> VulkanTurbidResidency::field_buffers(
    const std::shared_ptr<backend::TurbidResidentBuffers>& domain,
    const std::shared_ptr<backend::TurbidResidentBuffers>& state) {
    // Every bundle of a Vulkan scene's tables was made here.
    TurbidFieldBuffers::Kernels kernels{&assemble_pipeline_,
                                        resolve_shader_path(trace_shader_, "turbid_field_assemble.spv"),
                                        &source_pipeline_,
                                        resolve_shader_path(trace_shader_, "turbid_observation_source.spv")};
    return std::make_unique<TurbidFieldBuffers>(context_, std::move(kernels),
                                                std::static_pointer_cast<const TurbidDomainBuffers>(domain),
                                                std::static_pointer_cast<const TurbidStateBuffers>(state));
}

}  // namespace tarn::vulkan
