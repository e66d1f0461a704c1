#pragma once
// The Vulkan scene's turbid residency: the shared commits make a domain's and
// a state's device buffers through it.

#include "common/turbid/turbid_residency_hook.h"

namespace tarn::vulkan {

class VulkanContext;

class VulkanTurbidResidency : public backend::TurbidResidencyHook {
public:
    explicit VulkanTurbidResidency(const VulkanContext& context) : context_(context) {}

    StateFieldBackend catalog_backend() const noexcept override { return StateFieldBackend::Vulkan; }
    std::unique_ptr<backend::TurbidResidentBuffers> domain_buffers(
        const backend::TurbidDomainStorage::Resident& resident) override;
    std::unique_ptr<backend::TurbidResidentBuffers> state_buffers(const backend::OwnedTurbidState& state) override;

private:
    const VulkanContext& context_;
};

}  // namespace tarn::vulkan
