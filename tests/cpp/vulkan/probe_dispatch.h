#pragma once
// Runs a probe shader of the test shader folder: a compute shader over
// storage buffers at bindings 0, 1, ... of set 0 and the walk stop word's set
// 1 (no acceleration structure,
// push constants only where asked), `groups` workgroups along x, returning every buffer's
// words afterwards. For probes that call one shared GLSL function on inputs
// and write what it returns, to be compared with the C++ function. The
// pipeline is made once per Probe, however many runs use it.

#include <cstdint>
#include <string>
#include <vector>

#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_pipelines.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/device/vulkan_context.h"

namespace vulkan_test {

class Probe {
public:
    Probe(const tarn::vulkan::VulkanContext& context, const std::string& probe, uint32_t buffers)
        : Probe(context, std::string(TARN_TEST_SHADER_DIRECTORY) + "/" + probe, buffers, 0) {}

    // A shader at `path` that also reads `push_bytes` of push constants.
    Probe(const tarn::vulkan::VulkanContext& context, const std::string& path, uint32_t buffers, uint32_t push_bytes)
        : context_(context), pipelines_(context, tarn::vulkan::PassLayout{{"probe"}, false, buffers, push_bytes}) {
        pipeline_ = pipelines_.ensure(0, path);
    }

    std::vector<std::vector<uint32_t>> run(const std::vector<std::vector<uint32_t>>& buffers, uint32_t groups,
                                           const std::vector<uint32_t>& push = {}) const {
        using namespace tarn::vulkan;
        std::vector<Buffer> storage;
        for (const std::vector<uint32_t>& words : buffers) storage.push_back(pass_input_buffer(context_, words, "probe"));
        const PassDescriptorSet set(pipelines_, storage);
        const VkDescriptorSet descriptor_set = set.set();
        context_.immediate_submit([&](VkCommandBuffer cmd) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
            bind_pass_sets(cmd, context_, pipelines_.layout(), descriptor_set);
            if (!push.empty())
                vkCmdPushConstants(cmd, pipelines_.layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                   static_cast<uint32_t>(4 * push.size()), push.data());
            vkCmdDispatch(cmd, groups, 1, 1);
            barrier_dispatch_to_host(cmd);
        });
        std::vector<std::vector<uint32_t>> out;
        for (std::size_t k = 0; k < storage.size(); ++k)
            out.push_back(download_values<uint32_t>(storage[k], buffers[k].size()));
        return out;
    }

private:
    const tarn::vulkan::VulkanContext& context_;
    tarn::vulkan::PassPipelines pipelines_;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
};

}  // namespace vulkan_test
