/*
 * Builds the assembly's single compute pipeline on demand, records its phases as separate
 * dispatches and enlarges the shared workspace; ensure has to come before record_phase, which
 * binds the pipeline it made.
 */
#include "vulkan/passes/turbid_leaf_rrt/turbid_radiation_assembly.h"

#include <algorithm>

#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"

namespace tarn::vulkan {
namespace {

constexpr uint32_t kGroupSize = 128;
constexpr const char* kShaderFile = "turbid_radiation_assemble.spv";

}  // namespace

TurbidRadiationAssembly::TurbidRadiationAssembly(const VulkanContext& context)
    : pipelines_(context, PassLayout{{"turbid radiation assemble"}, false, kTurbidRadiationAssembleBindings,
                                     sizeof(TurbidRadiationAssemblePushConstants)}) {}

void TurbidRadiationAssembly::ensure(const std::string& trace_shader) {
    // The pipeline handle doubles as the made-once flag, so a later call with another
    // `trace_shader` changes nothing.
    if (pipelines_.pipeline() != VK_NULL_HANDLE) return;
    require_shader_float64(pipelines_.context(), pipelines_.layout_description().calls.pass);
    pipelines_.ensure(0, resolve_shader_path(trace_shader, kShaderFile));
}

void TurbidRadiationAssembly::record_phase(VkCommandBuffer cmd, const PassDescriptorSet& set,
                                           TurbidRadiationAssemblePushConstants push, uint64_t items) const {
    bind_pass(cmd, pipelines_, set);
    // The push carries the phase number, so one pipeline serves all three phases and only this
    // record and `items` differ between them.
    push_record(cmd, pipelines_, push);
    // One group also for no items; rows of groups past 65,535.
    DispatchGrid grid = linear_dispatch_grid(std::max<uint64_t>(items, 1), kGroupSize);
    dispatch(cmd, grid);
    barrier_dispatch_to_dispatch_and_host(cmd);
}

// The floor of 4 bytes gives an empty table a Buffer too, since Vulkan allows none of size zero.
// `index` is unchecked and must stay below kTurbidRadiationWorkspaceSlots.
Buffer& TurbidRadiationAssembly::grow(uint32_t index, uint64_t bytes) {
    return ensure_buffer_capacity(pipelines_.context(), slots_[index], kWorkspaceUsage, std::max<uint64_t>(bytes, 4),
                                  pipelines_.layout_description().calls.pass);
}

}  // namespace tarn::vulkan
