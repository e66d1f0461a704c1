#pragma once
// The commands every pass records, compute bind points only: its pipeline,
// set 0 and the walk stop word's set 1, its push-constant record, and a
// dispatch over a grid.

#include <vulkan/vulkan_core.h>

#include <cstddef>

#include "vulkan/device/dispatch_grid.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_pipelines.h"
#include "vulkan/device/vulkan_context.h"

namespace tarn::vulkan {

// Set 0, `set`, and set 1, the walk stop word, on `layout` (a pass's).
inline void bind_pass_sets(VkCommandBuffer cmd, const VulkanContext& context, VkPipelineLayout layout,
                           VkDescriptorSet set) {
    const VkDescriptorSet sets[] = {set, context.walk_stop_word().set()};
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 2, sets, 0, nullptr);
}

inline void bind_pass(VkCommandBuffer cmd, const PassPipelines& pipelines, const PassDescriptorSet& set,
                      std::size_t variant = 0) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipelines.pipeline(variant));
    bind_pass_sets(cmd, pipelines.context(), pipelines.layout(), set.set());
}

// The whole record at offset 0, for the compute stage.
template <class Record>
void push_record(VkCommandBuffer cmd, const PassPipelines& pipelines, const Record& record) {
    vkCmdPushConstants(cmd, pipelines.layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Record), &record);
}

inline void dispatch(VkCommandBuffer cmd, DispatchGrid grid) { vkCmdDispatch(cmd, grid.x, grid.y, 1); }

// A pass of one dispatch, submitted and waited for: bind, push the record
// (none for a pass without push constants), dispatch, and the barrier that
// makes the shader's writes visible to the host, which the fence alone does
// not.
template <class Record = char>
void submit_one_dispatch(const VulkanContext& context, const PassPipelines& pipelines, const PassDescriptorSet& set,
                         DispatchGrid grid, const Record* record = nullptr) {
    context.immediate_submit([&](VkCommandBuffer cmd) {
        bind_pass(cmd, pipelines, set);
        if (record != nullptr) push_record(cmd, pipelines, *record);
        dispatch(cmd, grid);
        barrier_dispatch_to_host(cmd);
    });
}

}  // namespace tarn::vulkan
