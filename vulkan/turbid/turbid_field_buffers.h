#pragma once
// A resident turbid field on the device: its cells, owner bounds and bins
// (assembled here from the buffers of its domain and state), the front and
// back spectra of a source field (computed here too) and the instance owner
// map.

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
    // The pipelines (the scene's, kept between fields) and paths of the
    // pinned assembly and source kernels.
    struct Kernels {
        PassPipelines* assemble;
        std::string assemble_path;
        PassPipelines* source;
        std::string source_path;
    };

    // Keeps the domain's and the state's bundles until the field is
    // assembled and its source computed.
    TurbidFieldBuffers(const VulkanContext& context, Kernels kernels, std::shared_ptr<const TurbidDomainBuffers> domain,
                       std::shared_ptr<const TurbidStateBuffers> state);

    void allocate(int slot, uint64_t bytes) override;
    void upload(int slot, const void* data, uint64_t bytes) override;
    void make_owner_ranges(uint64_t owners) override;
    backend::TurbidFieldAssemblyOutput assemble(const backend::TurbidFieldAssemblyInputs& inputs) override;
    // A SIF source reads the state's absorbed spectra, which only a host
    // state has: "Resident Vulkan SIF field requires radiation buffers. No
    // fallback was performed." (std::runtime_error) for a device state.
    void integrate_source(backend::OwnedTurbidField& field, const backend::OwnedTurbidState& state,
                          uint64_t sample_count) override;
    void drop_assembly_inputs() noexcept override;
    uint64_t held_buffers() const noexcept override;

    const Buffer* slot(int s) const noexcept { return slots_[static_cast<std::size_t>(s)].get(); }

private:
    const VulkanContext& context_;
    Kernels kernels_;
    std::shared_ptr<const TurbidDomainBuffers> domain_;
    std::shared_ptr<const TurbidStateBuffers> state_;
    std::array<std::shared_ptr<Buffer>, kSlots> slots_;
    std::unique_ptr<Buffer> owner_ranges_;
};

}  // namespace tarn::vulkan
