#pragma once
// The commands every pass records, compute bind points only: its pipeline
// and set 0, its push-constant record, and a dispatch over a grid.

#include <vulkan/vulkan_core.h>

#include <cstddef>

#include "vulkan/device/dispatch_grid.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_pipelines.h"
#include "vulkan/device/vulkan_context.h"

namespace tarn::vulkan {

inline void bind_pass(VkCommandBuffer cmd, const PassPipelines& pipelines, const PassDescriptorSet& set,
                      std::size_t variant = 0) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipelines.pipeline(variant));
    const VkDescriptorSet descriptor_set = set.set();
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipelines.layout(), 0, 1, &descriptor_set, 0,
                            nullptr);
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
