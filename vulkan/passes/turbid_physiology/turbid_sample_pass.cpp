/*
 * Runs any per-sample shader through one class: the constructor fixes the shader file, bindings,
 * push size and slot count, ensure builds the pipeline, and the typed record and put templates
 * reduce to the untyped recording and slot growth here.
 */
#include "vulkan/passes/turbid_physiology/turbid_sample_pass.h"

#include <algorithm>

#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"

namespace tarn::vulkan {
namespace {

constexpr uint32_t kGroupSize = 128;

}  // namespace

// `shader_file` is kept as a bare pointer and read only in ensure, so the string must outlive the
// pass; a literal does.
TurbidSamplePass::TurbidSamplePass(const VulkanContext& context, const char* name, const char* shader_file,
                                   uint32_t bindings, uint32_t push_bytes, uint32_t slots)
    : pipelines_(context, PassLayout{{name}, false, bindings, push_bytes}), shader_file_(shader_file), slots_(slots) {}

void TurbidSamplePass::ensure(const std::string& trace_shader) {
    if (pipelines_.pipeline() != VK_NULL_HANDLE) return;
    // The leaf models widen to double where the processor does.
    require_shader_float64(pipelines_.context(), pipelines_.layout_description().calls.pass);
    pipelines_.ensure(0, resolve_shader_path(trace_shader, shader_file_));
}

void TurbidSamplePass::record_bytes(VkCommandBuffer cmd, const PassDescriptorSet& set, const void* push,
                                    uint32_t bytes, uint64_t items) const {
    bind_pass(cmd, pipelines_, set);
    // The type is gone by this point, so `bytes` must fit the `push_bytes` given to the
    // constructor. Vulkan copies the values while recording, so the caller's record may go out of
    // scope before submission.
    vkCmdPushConstants(cmd, pipelines_.layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, bytes, push);
    dispatch(cmd, linear_dispatch_grid(std::max<uint64_t>(items, 1), kGroupSize));
    barrier_dispatch_to_dispatch_and_host(cmd);
}

Buffer& TurbidSamplePass::grow(uint32_t index, uint64_t bytes) {
    // The slot count is chosen at run time, so at() throws std::out_of_range for an index past it.
    return ensure_buffer_capacity(pipelines_.context(), slots_.at(index), kWorkspaceUsage,
                                  std::max<uint64_t>(bytes, 4), pipelines_.layout_description().calls.pass);
}

}  // namespace tarn::vulkan
