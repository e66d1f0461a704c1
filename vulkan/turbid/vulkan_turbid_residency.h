#pragma once
// The Vulkan scene's turbid residency: the shared commits make a domain's and
// a state's device buffers through it.

#include <string>
#include <utility>

#include "common/turbid/turbid_residency_hook.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

class VulkanContext;

class VulkanTurbidResidency : public backend::TurbidResidencyHook {
public:
    // Kernels are looked up beside `trace_shader`.
    VulkanTurbidResidency(const VulkanContext& context, std::string trace_shader);

    StateFieldBackend catalog_backend() const noexcept override { return StateFieldBackend::Vulkan; }
    std::unique_ptr<backend::TurbidResidentBuffers> domain_buffers(
        const backend::TurbidDomainStorage::Resident& resident) override;
    std::unique_ptr<backend::TurbidResidentBuffers> state_buffers(const backend::OwnedTurbidState& state) override;
    // Fields are assembled on the device when committed.
    const char* pending_field_topology() const noexcept override { return "vulkan.slang.pending"; }
    const char* device_field_topology() const noexcept override { return "vulkan.slang.device"; }
    std::unique_ptr<backend::TurbidFieldResidentBuffers> field_buffers(
        const std::shared_ptr<backend::TurbidResidentBuffers>& domain,
        const std::shared_ptr<backend::TurbidResidentBuffers>& state) override;

private:
    const VulkanContext& context_;
    std::string trace_shader_;
    // The field assembly's and source's pipelines, made on first use and kept.
    PassPipelines assemble_pipeline_;
    PassPipelines source_pipeline_;
};

}  // namespace tarn::vulkan
