#pragma once
// The static physiology of a resident turbid domain is solved on the device
// by turbid_physiology_assemble.comp, one invocation per sample, from the
// radiation state's device values. Its pipeline and the workspace of the
// owners' parameters and environment live here, made on first use.

#include <array>
#include <cstdint>
#include <string>

#include <vulkan/vulkan_core.h>

#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

inline constexpr uint32_t kTurbidPhysiologyAssembleBindings = 11;
inline constexpr uint32_t kTurbidPhysiologyWorkspaceSlots = 7;

// The workspace's slots: the owner records, the five per-owner environment
// values (co2, relative humidity, pressure, oxygen, vapour pressure) and the
// formulation words the pass reports.
enum TurbidPhysiologySlot : uint32_t {
    kPhysiologyOwners = 0,
    kPhysiologyCo2 = 1,
    kPhysiologyFormulation = 6,
};

struct TurbidPhysiologyAssemblePushConstants {
    uint32_t n_samples;
    uint32_t n_owners;
    uint32_t max_iterations;
    float tolerance;
};
static_assert(sizeof(TurbidPhysiologyAssemblePushConstants) == 16);

// One owner's record as the shader reads it.
struct GpuTurbidStaticPhysiologyOwner {
    float vcmax25, jmax25, rd25, ball_berry_slope, ball_berry_intercept, quantum_yield;
    uint32_t active, fluorescent;
    float temperature_sunlit, temperature_shaded;
    uint32_t formulation;
};
static_assert(sizeof(GpuTurbidStaticPhysiologyOwner) == 44);

class TurbidPhysiologyAssembly {
public:
    explicit TurbidPhysiologyAssembly(const VulkanContext& context);

    // The pipeline when missing, from the shader beside `trace_shader`.
    void ensure(const std::string& trace_shader);
    // Records the pass over max(samples, owners) items: push, dispatch, and
    // the barrier that makes its writes visible to the host.
    void record(VkCommandBuffer cmd, const PassDescriptorSet& set, TurbidPhysiologyAssemblePushConstants push) const;

    PassPipelines& pipelines() noexcept { return pipelines_; }
    const PassPipelines& pipelines() const noexcept { return pipelines_; }
    Buffer& slot(uint32_t index) { return slots_[index]; }
    // The slot grown to `bytes` (at least 4).
    Buffer& grow(uint32_t index, uint64_t bytes);

private:
    PassPipelines pipelines_;
    std::array<Buffer, kTurbidPhysiologyWorkspaceSlots> slots_{};
};

}  // namespace tarn::vulkan
