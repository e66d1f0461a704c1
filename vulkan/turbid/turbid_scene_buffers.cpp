// The scene's resident turbid buffers by identifier. Every bundle of a
// Vulkan scene's tables was made by its VulkanTurbidResidency, so the
// bundles are of the Vulkan types.
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

const TurbidDomainBuffers* VulkanSceneManager::turbid_domain_buffers(uint64_t domain_id) const noexcept {
    const auto found = turbid_.domain_buffers.find(domain_id);
    if (found == turbid_.domain_buffers.end()) return nullptr;
    return static_cast<const TurbidDomainBuffers*>(found->second.get());
}

const TurbidStateBuffers* VulkanSceneManager::turbid_state_buffers(uint64_t state_id) const noexcept {
    const auto found = turbid_.state_buffers.find(state_id);
    if (found == turbid_.state_buffers.end()) return nullptr;
    return static_cast<const TurbidStateBuffers*>(found->second.buffers.get());
}

}  // namespace tarn::vulkan
