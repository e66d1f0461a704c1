#pragma once
// The compute pipeline of the closest-hit trace with its one descriptor set:
// binding 0 the top level, 1 the rays, 2 the hits; four bytes of push
// constants (the ray count).

#include <vulkan/vulkan_core.h>

#include <string>

namespace tarn::vulkan {

class VulkanContext;

class TracePipeline {
public:
    TracePipeline() = default;
    // Reads the shader at `shader_path` and creates every object through the
    // context's pipeline cache. A failed step throws its Vulkan message (or
    // the shader file's) and releases what the earlier steps made, so a later
    // attempt starts clean.
    TracePipeline(const VulkanContext& context, const std::string& shader_path);
    ~TracePipeline() { release(); }
    TracePipeline(TracePipeline&& other) noexcept { take(other); }
    TracePipeline& operator=(TracePipeline&& other) noexcept;
    TracePipeline(const TracePipeline&) = delete;
    TracePipeline& operator=(const TracePipeline&) = delete;

    // Pipeline, descriptor pool, pipeline layout, set layout, where present.
    void release() noexcept;
    explicit operator bool() const noexcept { return pipeline != VK_NULL_HANDLE; }

    const VulkanContext* context = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;

private:
    void take(TracePipeline& other) noexcept;
};

}  // namespace tarn::vulkan
