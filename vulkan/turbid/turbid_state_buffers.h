#pragma once
// A resident turbid state on the device: its values, 32 blocks of one float
// per sample (block 0 p_sun, 1 + f the sunlit and 16 + f the shaded value of
// state field f, 31 the leaf-area weight), and one flag word per sample
// (bit 0 sunlit converged, bit 1 shaded converged). The aggregation kernel
// reads this layout.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/turbid/turbid_residency_hook.h"
#include "common/turbid/turbid_state_packing.h"
#include "vulkan/device/buffer.h"

namespace tarn::vulkan {

inline constexpr uint32_t kTurbidStateChannels = backend::kTurbidStatePlanes;
inline constexpr uint32_t kTurbidWeightChannel = backend::kTurbidStateWeightPlane;

class TurbidStateBuffers : public backend::TurbidResidentBuffers {
public:
    // Packs the state's values and flags at once.
    TurbidStateBuffers(const VulkanContext& context, const backend::OwnedTurbidState& state);

    void allocate(int slot) override;  // 0: values, 1: flags
    void upload(int slot) override;
    uint64_t held_buffers() const noexcept override { return (values != nullptr) + (flags != nullptr); }

    std::shared_ptr<Buffer> values;
    std::shared_ptr<Buffer> flags;

private:
    const VulkanContext& context_;
    std::vector<float> packed_values_;
    std::vector<uint32_t> packed_flags_;
};

}  // namespace tarn::vulkan
