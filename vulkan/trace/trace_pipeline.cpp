/*
 * Builds and owns the Vulkan objects of one compute pipeline. The constructor creates them in
 * dependency order: set layout, pipeline layout, pipeline, then a pool and the single set
 * allocated from it. Each handle is stored in its member as soon as it exists, so one release()
 * serves the destructor, move assignment and a construction that fails halfway. A null context
 * means that nothing is owned, which is the state a moved-from object is left in.
 */
#include "vulkan/trace/trace_pipeline.h"

#include <cstdint>
#include <vector>

#include "vulkan/device/result_check.h"
#include "vulkan/device/spirv_file.h"
#include "vulkan/device/vulkan_context.h"

namespace tarn::vulkan {
namespace {

// The count of one and the compute stage are shared by the three bindings, so they differ only in
// number and type.
VkDescriptorSetLayoutBinding compute_binding(uint32_t binding, VkDescriptorType type) {
    VkDescriptorSetLayoutBinding b{};
    b.binding = binding;
    b.descriptorType = type;
    b.descriptorCount = 1;
    b.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    return b;
}

}  // namespace

// The context is set before anything is created because release() needs its device. A constructor
// that throws never reaches the destructor, so the catch block has to release by itself; handles
// not yet created are still null and are skipped.
TracePipeline::TracePipeline(const VulkanContext& ctx, const std::string& shader_path) : context(&ctx) {
    try {
        const VkDescriptorSetLayoutBinding bindings[3] = {
            compute_binding(0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR),
            compute_binding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
            compute_binding(2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)};
        VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        set_info.bindingCount = 3;
        set_info.pBindings = bindings;
        check_scene(vkCreateDescriptorSetLayout(ctx.device, &set_info, nullptr, &set_layout),
                    "vkCreateDescriptorSetLayout");

        // These four bytes must match TracePushConstants, which the trace pushes at offset 0 with
        // its own size.
        VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(uint32_t)};
        VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        layout_info.setLayoutCount = 1;
        layout_info.pSetLayouts = &set_layout;
        layout_info.pushConstantRangeCount = 1;
        layout_info.pPushConstantRanges = &push;
        check_scene(vkCreatePipelineLayout(ctx.device, &layout_info, nullptr, &layout), "vkCreatePipelineLayout");

        const std::vector<uint32_t> words = read_spirv(shader_path);
        VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        // Vulkan takes the code size in bytes, though the code is passed as 32-bit words: 500
        // words give 2000.
        module_info.codeSize = words.size() * sizeof(uint32_t);
        module_info.pCode = words.data();
        VkShaderModule module = VK_NULL_HANDLE;
        check_scene(vkCreateShaderModule(ctx.device, &module_info, nullptr, &module), "vkCreateShaderModule");
        VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        pipeline_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        pipeline_info.stage.module = module;
        pipeline_info.stage.pName = "main";
        pipeline_info.layout = layout;
        pipeline_info.basePipelineIndex = -1;
        // The result is kept and checked only after the module is destroyed. The module is a local
        // handle that release() does not know, so throwing first would leak it; a finished
        // pipeline no longer needs it.
        const VkResult created =
            vkCreateComputePipelines(ctx.device, ctx.pipeline_cache, 1, &pipeline_info, nullptr, &pipeline);
        vkDestroyShaderModule(ctx.device, module, nullptr);
        check_scene(created, "vkCreateComputePipelines");

        // Exactly what the one set consumes: one acceleration structure and two storage buffers.
        // Another binding needs room here as well as in the layout.
        const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1},
                                               {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
        VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool_info.maxSets = 1;
        pool_info.poolSizeCount = 2;
        pool_info.pPoolSizes = sizes;
        check_scene(vkCreateDescriptorPool(ctx.device, &pool_info, nullptr, &pool), "vkCreateDescriptorPool");
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &set_layout;
        check_scene(vkAllocateDescriptorSets(ctx.device, &allocate, &set), "vkAllocateDescriptorSets");
    } catch (...) {
        release();
        throw;
    }
}

// Without the self test, release() would destroy the very handles that take() is about to copy.
TracePipeline& TracePipeline::operator=(TracePipeline&& other) noexcept {
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

// Overwrites the members without destroying them, so this object must own nothing on entry: the
// move constructor starts from null defaults, and assignment releases first. Clearing the source
// leaves one owner for each handle and makes its bool conversion false.
void TracePipeline::take(TracePipeline& other) noexcept {
    context = other.context;
    set_layout = other.set_layout;
    layout = other.layout;
    pipeline = other.pipeline;
    pool = other.pool;
    set = other.set;
    other.context = nullptr;
    other.set_layout = VK_NULL_HANDLE;
    other.layout = VK_NULL_HANDLE;
    other.pipeline = VK_NULL_HANDLE;
    other.pool = VK_NULL_HANDLE;
    other.set = VK_NULL_HANDLE;
}

// May be called repeatedly, since the handles are null afterwards. The context must still be
// alive, and the device must have finished all work that uses these objects.
void TracePipeline::release() noexcept {
    if (context != nullptr) {
        const VkDevice device = context->device;
        if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline, nullptr);
        // Destroying the pool frees its set.
        if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, pool, nullptr);
        if (layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, layout, nullptr);
        if (set_layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
    }
    context = nullptr;
    set_layout = VK_NULL_HANDLE;
    layout = VK_NULL_HANDLE;
    pipeline = VK_NULL_HANDLE;
    pool = VK_NULL_HANDLE;
    set = VK_NULL_HANDLE;
}

}  // namespace tarn::vulkan
