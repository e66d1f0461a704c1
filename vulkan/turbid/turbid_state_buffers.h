#pragma once
// A resident turbid state on the device: its values, 32 blocks of one float
// per sample (block 0 p_sun, 1 + f the sunlit and 16 + f the shaded value of
// state field f, 31 the leaf-area weight), and one flag word per sample
// (bit 0 sunlit converged, bit 1 shaded converged). The aggregation kernel
// reads this layout. A state a process computed on the device keeps the
// Buffers it was written into, and a radiation state its two spectra (three
// values per sample and band: total, top, bottom), which the physiology
// states made from it share.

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
    // Buffers a stage wrote on the device (spectra null for a physiology state).
    TurbidStateBuffers(const VulkanContext& context, std::shared_ptr<Buffer> values, std::shared_ptr<Buffer> flags,
                       std::shared_ptr<Buffer> direct_spectrum = nullptr,
                       std::shared_ptr<Buffer> diffuse_spectrum = nullptr, uint32_t band_count = 0);

    void allocate(int slot) override;  // 0: values, 1: flags
    void upload(int slot) override;
    uint64_t held_buffers() const noexcept override { return released_by(nullptr); }
    uint64_t released_by(const backend::TurbidResidentBuffers* next) const noexcept override;
    void keep_spectra_of(const backend::TurbidResidentBuffers* replaced) noexcept override;

    std::shared_ptr<Buffer> values;
    std::shared_ptr<Buffer> flags;
    std::shared_ptr<Buffer> direct_spectrum;
    std::shared_ptr<Buffer> diffuse_spectrum;
    uint32_t band_count = 0;  // of the spectra

private:
    const VulkanContext& context_;
    std::vector<float> packed_values_;
    std::vector<uint32_t> packed_flags_;
};

}  // namespace tarn::vulkan
