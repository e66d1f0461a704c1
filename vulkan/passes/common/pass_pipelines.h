#pragma once
// The pipeline objects of one compute pass: its descriptor set layout (set
// 0: an optional acceleration structure at binding 0, then storage buffers,
// compute stage only), its pipeline layout (that set, the context's walk stop
// word as set 1 and at most one push constant range) and one compute
// pipeline per shader variant. Every handle
// is null until a call needs it; release destroys what exists and sets it
// back to null, so the next call makes it again.

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::vulkan {

class VulkanContext;

// How a pass names its Vulkan calls when one fails: by default
// "Vulkan: <call>(<pass>) failed (<code>)" through check_scene.
struct PassCalls {
    using Failure = void (*)(VkResult result, const std::string& call, const std::string& pass);
    std::string pass;  // short lower-case name, as in "vkCreatePipelineLayout(SIF process)"
    Failure fail = &fail_scene_call;

    static void fail_scene_call(VkResult result, const std::string& call, const std::string& pass);
    void check(VkResult result, const char* call) const {
        if (result != VK_SUCCESS) fail(result, call, pass);
    }
};

struct PassLayout {
    PassCalls calls;
    bool acceleration_structure = false;  // binding 0
    uint32_t storage_buffers = 0;         // the bindings after it
    uint32_t push_constant_bytes = 0;     // 0: no range
};

// Shaders that compute in double precision need the device's shaderFloat64:
// std::runtime_error "Vulkan <pass> requires 64-bit float shader support"
// where it is missing, before any pipeline is made.
void require_shader_float64(const VulkanContext& context, const std::string& pass);

class PassPipelines {
public:
    PassPipelines(const VulkanContext& context, PassLayout layout, std::size_t variants = 1);
    ~PassPipelines() { release(); }
    PassPipelines(const PassPipelines&) = delete;
    PassPipelines& operator=(const PassPipelines&) = delete;

    // The set layout and pipeline layout when null (a pipeline layout that
    // fails takes its new set layout with it), then the variant's pipeline
    // when null: the file read with read_spirv, a shader module destroyed
    // again whatever happens, a pipeline with `entry` through the context's
    // pipeline cache. `module_pass` names the shader-module call where a pass
    // reports it with a variant's own text. Objects made before a failure
    // stay; nothing half-made remains. `variant_pass`, when given, names the
    // shader-module and pipeline calls of a variant with its own text;
    // `flags` are the pipeline's creation flags.
    VkPipeline ensure(std::size_t variant, const std::string& shader_path, const char* entry = "main",
                      const std::string& variant_pass = "", VkPipelineCreateFlags flags = 0);
    // A variant whose shader takes specialization constant 0 (4 bytes) gets
    // `value` when its pipeline is made.
    void specialize(std::size_t variant, uint32_t value) { constant0_[variant] = value; }
    // The same from SPIR-V words the caller has read and checked.
    VkPipeline ensure(std::size_t variant, const std::vector<uint32_t>& words, const char* entry = "main",
                      const std::string& variant_pass = "", VkPipelineCreateFlags flags = 0);

    // The pipelines, then the pipeline layout, then the set layout, each
    // when present.
    void release() noexcept;

    // The call that makes the pipeline layout: a test puts a failing one in
    // its place to see the pass recover.
    void replace_pipeline_layout_call(PFN_vkCreatePipelineLayout call) noexcept { create_pipeline_layout_ = call; }

    const PassLayout& layout_description() const noexcept { return layout_; }
    VkDescriptorSetLayout set_layout() const noexcept { return set_layout_; }
    VkPipelineLayout layout() const noexcept { return pipeline_layout_; }
    VkPipeline pipeline(std::size_t variant = 0) const noexcept { return pipelines_[variant]; }
    const VulkanContext& context() const noexcept { return context_; }

private:
    void ensure_layouts();

    const VulkanContext& context_;
    PassLayout layout_;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    std::vector<VkPipeline> pipelines_;
    std::vector<std::optional<uint32_t>> constant0_;
    PFN_vkCreatePipelineLayout create_pipeline_layout_ = &vkCreatePipelineLayout;
};

}  // namespace tarn::vulkan
