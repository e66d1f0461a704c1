#pragma once
// A resident turbid domain on the device: its accepted sample records and
// its owner offsets, each exactly as the host store holds them.

#include <cstdint>
#include <memory>

#include "common/turbid/turbid_residency_hook.h"
#include "vulkan/device/buffer.h"

namespace tarn::vulkan {

class TurbidDomainBuffers : public backend::TurbidResidentBuffers {
public:
    // Reads `resident` when filling, so it must live until the last upload.
    TurbidDomainBuffers(const VulkanContext& context, const backend::TurbidDomainStorage::Resident& resident)
        : context_(context), resident_(&resident) {}

    void allocate(int slot) override;  // 0: samples, 1: owner offsets
    void upload(int slot) override;
    uint64_t held_buffers() const noexcept override { return (samples != nullptr) + (owner_offsets != nullptr); }

    std::shared_ptr<Buffer> samples;
    std::shared_ptr<Buffer> owner_offsets;  // owner count + 1 unsigned 64-bit offsets

private:
    const VulkanContext& context_;
    const backend::TurbidDomainStorage::Resident* resident_;
};

}  // namespace tarn::vulkan
