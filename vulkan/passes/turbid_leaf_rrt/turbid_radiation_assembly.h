#pragma once
// The radiation state of a resident turbid domain is made on the device by
// one shader of three phases (turbid_radiation_assemble.comp): 0 spreads the
// owners' transport over the domain's samples for the leaf radiative
// transfer, 1 turns the transfer's outputs into the state and its spectra,
// 2 summarises each owner and band. Its pipeline and the workspace the
// resident transfer and the staging share live here.

#include <array>
#include <cstdint>
#include <string>

#include <vulkan/vulkan_core.h>

#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

inline constexpr uint32_t kTurbidRadiationAssembleBindings = 29;
inline constexpr uint32_t kTurbidRadiationWorkspaceSlots = 30;

// The slots of the workspace, by what they hold.
enum TurbidRadiationSlot : uint32_t {
    kSamplePositions = 0,  // 0 to 6: the per-sample tables phase 0 writes
    kAbsorbedTop = 7,      // 7 to 11: the transfer's outputs
    kSunlitProbability = 11,
    kOwnerMedia = 12,  // 12 to 16: the owners' transport
    kReflectance = 17,
    kBackReflectance = 18,
    kTransmittance = 19,
    kDriverFraction = 20,
    kWavelengths = 21,
    kGroups = 29,
};

struct TurbidRadiationAssemblePushConstants {
    uint32_t n_samples;
    uint32_t n_owners;
    uint32_t n_bands;
    uint32_t phase;
};
static_assert(sizeof(TurbidRadiationAssemblePushConstants) == 16);

class TurbidRadiationAssembly {
public:
    explicit TurbidRadiationAssembly(const VulkanContext& context);

    // The pipeline when missing, from the shader beside `trace_shader`; it
    // computes in double.
    void ensure(const std::string& trace_shader);
    // Records one phase over `items`: push, dispatch, and the barrier that
    // makes its writes visible to the next dispatch and to the host.
    void record_phase(VkCommandBuffer cmd, const PassDescriptorSet& set, TurbidRadiationAssemblePushConstants push,
                      uint64_t items) const;

    PassPipelines& pipelines() noexcept { return pipelines_; }
    const PassPipelines& pipelines() const noexcept { return pipelines_; }
    Buffer& slot(uint32_t index) { return slots_[index]; }
    // The slot grown to `bytes` (at least 4).
    Buffer& grow(uint32_t index, uint64_t bytes);

private:
    PassPipelines pipelines_;
    std::array<Buffer, kTurbidRadiationWorkspaceSlots> slots_{};
};

}  // namespace tarn::vulkan
