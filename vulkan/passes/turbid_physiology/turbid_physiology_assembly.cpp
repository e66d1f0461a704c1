/*
 * Makes the physiology pipeline on first use, then records one dispatch that covers samples and
 * owners together; ensure must precede record, and the workspace slots grow separately through
 * grow.
 */
#include "vulkan/passes/turbid_physiology/turbid_physiology_assembly.h"

#include <algorithm>

#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"

namespace tarn::vulkan {
namespace {

constexpr uint32_t kGroupSize = 128;
constexpr const char* kShaderFile = "turbid_physiology_assemble.spv";

}  // namespace

TurbidPhysiologyAssembly::TurbidPhysiologyAssembly(const VulkanContext& context)
    : pipelines_(context, PassLayout{{"turbid physiology assemble"}, false, kTurbidPhysiologyAssembleBindings,
                                     sizeof(TurbidPhysiologyAssemblePushConstants)}) {}

void TurbidPhysiologyAssembly::ensure(const std::string& trace_shader) {
    // Later calls return here before the double-precision check and the path lookup, so both cost
    // nothing once the pipeline exists.
    if (pipelines_.pipeline() != VK_NULL_HANDLE) return;
    // The leaf model widens to double where the processor does.
    require_shader_float64(pipelines_.context(), pipelines_.layout_description().calls.pass);
    pipelines_.ensure(0, resolve_shader_path(trace_shader, kShaderFile));
}

void TurbidPhysiologyAssembly::record(VkCommandBuffer cmd, const PassDescriptorSet& set,
                                      TurbidPhysiologyAssemblePushConstants push) const {
    bind_pass(cmd, pipelines_, set);
    push_record(cmd, pipelines_, push);
    // One dispatch has to reach the last sample and the last owner, so the larger count decides:
    // 300 samples and 500 owners give 500 items, which is 4 groups of 128. Invocation indices
    // therefore run past the smaller count. The 1 keeps a group when both are zero.
    const uint64_t items = std::max<uint64_t>({push.n_samples, push.n_owners, 1});
    dispatch(cmd, linear_dispatch_grid(items, kGroupSize));
    barrier_dispatch_to_dispatch_and_host(cmd);
}

// `index` goes unchecked into a fixed array, so it must be below kTurbidPhysiologyWorkspaceSlots;
// zero `bytes` still yields a 4-byte Buffer.
Buffer& TurbidPhysiologyAssembly::grow(uint32_t index, uint64_t bytes) {
    return ensure_buffer_capacity(pipelines_.context(), slots_[index], kWorkspaceUsage, std::max<uint64_t>(bytes, 4),
                                  pipelines_.layout_description().calls.pass);
}

}  // namespace tarn::vulkan
