#include "vulkan/turbid/vulkan_turbid_residency.h"

#include "vulkan/turbid/turbid_domain_buffers.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace tarn::vulkan {

std::unique_ptr<backend::TurbidResidentBuffers> VulkanTurbidResidency::domain_buffers(
    const backend::TurbidDomainStorage::Resident& resident) {
    return std::make_unique<TurbidDomainBuffers>(context_, resident);
}

std::unique_ptr<backend::TurbidResidentBuffers> VulkanTurbidResidency::state_buffers(
    const backend::OwnedTurbidState& state) {
    return std::make_unique<TurbidStateBuffers>(context_, state);
}

}  // namespace tarn::vulkan
