#pragma once
// A resident turbid field on the device: its cells, owner bounds and bins
// (assembled here from the buffers of its domain and state), the front and
// back spectra of a source field and the instance owner map.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/turbid/turbid_residency_hook.h"
#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

class TurbidDomainBuffers;
class TurbidStateBuffers;

class TurbidFieldBuffers : public backend::TurbidFieldResidentBuffers {
public:
    // Keeps the domain's and the state's bundles until the field is
    // assembled; `shader_path` names the pinned assembly kernel.
    TurbidFieldBuffers(const VulkanContext& context, PassPipelines& pipelines, std::string shader_path,
                       std::shared_ptr<const TurbidDomainBuffers> domain,
                       std::shared_ptr<const TurbidStateBuffers> state);

    void allocate(int slot, uint64_t bytes) override;
    void upload(int slot, const void* data, uint64_t bytes) override;
    void make_owner_ranges(uint64_t owners) override;
    void drop_owner_ranges() noexcept override;
    backend::TurbidFieldAssemblyOutput assemble(const backend::TurbidFieldAssemblyInputs& inputs) override;
    uint64_t held_buffers() const noexcept override;

    const Buffer* slot(int s) const noexcept { return slots_[static_cast<std::size_t>(s)].get(); }

private:
    const VulkanContext& context_;
    PassPipelines* pipelines_;  // the scene's, kept between assemblies
    std::string shader_path_;
    std::shared_ptr<const TurbidDomainBuffers> domain_;
    std::shared_ptr<const TurbidStateBuffers> state_;
    std::array<std::shared_ptr<Buffer>, kSlots> slots_;
    std::unique_ptr<Buffer> owner_ranges_;
};

}  // namespace tarn::vulkan
