/*
 * Builds the Vulkan objects of a compute pass on demand, in the order they depend on each other:
 * ensure first calls ensure_layouts, then turns SPIR-V into a short-lived shader module and that
 * into a pipeline kept per variant. Later calls for the same variant return the kept handle. A
 * value given to specialize is read while the pipeline is made, so it has to be set before.
 * Handles reach the members after their call has been checked, so a failure leaves no half-made
 * handle there.
 */
#include "vulkan/passes/common/pass_pipelines.h"

#include <stdexcept>

#include "vulkan/device/result_check.h"
#include "vulkan/device/spirv_file.h"
#include "vulkan/device/vulkan_context.h"

namespace tarn::vulkan {

void PassCalls::fail_scene_call(VkResult result, const std::string& call, const std::string& pass) {
    check_scene(result, call + "(" + pass + ")");
}

void require_shader_float64(const VulkanContext& context, const std::string& pass) {
    if (!context.shader_float64) throw std::runtime_error("Vulkan " + pass + " requires 64-bit float shader support");
}

PassPipelines::PassPipelines(const VulkanContext& context, PassLayout layout, std::size_t variants)
    : context_(context), layout_(std::move(layout)), pipelines_(variants, VK_NULL_HANDLE), constant0_(variants) {}

void PassPipelines::ensure_layouts() {
    // The two members are assigned together at the end, so they are either both set or both null.
    if (set_layout_ != VK_NULL_HANDLE && pipeline_layout_ != VK_NULL_HANDLE) return;
    // With an acceleration structure and 3 storage buffers, first_buffer is 1 and bindings 0 to 3
    // are made, the buffers on 1 to 3. Without one the buffers start at binding 0.
    const uint32_t first_buffer = layout_.acceleration_structure ? 1 : 0;
    std::vector<VkDescriptorSetLayoutBinding> bindings(first_buffer + layout_.storage_buffers);
    for (uint32_t b = 0; b < bindings.size(); ++b) {
        bindings[b].binding = b;
        bindings[b].descriptorType =
            b < first_buffer ? VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        bindings[b].descriptorCount = 1;
        bindings[b].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = static_cast<uint32_t>(bindings.size());
    set_info.pBindings = bindings.data();
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    layout_.calls.check(vkCreateDescriptorSetLayout(context_.device, &set_info, nullptr, &set_layout),
                        "vkCreateDescriptorSetLayout");
    context_.count_pipeline_object();

    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, layout_.push_constant_bytes};
    static_assert(WalkStopWord::kSet == 1);
    // The position in this array is the set number, so the walk stop word's layout must stand
    // second. The assertion above stops the build if its number changes.
    const VkDescriptorSetLayout set_layouts[] = {set_layout, context_.walk_stop_word().set_layout()};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 2;
    layout_info.pSetLayouts = set_layouts;
    // Vulkan does not allow a range of size 0, so a pass without push constants gives a count of 0
    // and the pointer is ignored.
    layout_info.pushConstantRangeCount = layout_.push_constant_bytes > 0 ? 1 : 0;
    layout_info.pPushConstantRanges = &push;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    const VkResult made = create_pipeline_layout_(context_.device, &layout_info, nullptr, &pipeline_layout);
    if (made != VK_SUCCESS) {
        // A set layout without its pipeline layout would be skipped next time.
        vkDestroyDescriptorSetLayout(context_.device, set_layout, nullptr);
        layout_.calls.check(made, "vkCreatePipelineLayout");
    }
    context_.count_pipeline_object();
    set_layout_ = set_layout;
    pipeline_layout_ = pipeline_layout;
}

VkPipeline PassPipelines::ensure(std::size_t variant, const std::string& shader_path, const char* entry,
                                 const std::string& variant_pass, VkPipelineCreateFlags flags) {
    // Returning here saves reading the shader file again for a pipeline that exists.
    if (pipelines_[variant] != VK_NULL_HANDLE) return pipelines_[variant];
    ensure_layouts();
    return ensure(variant, read_spirv(shader_path), entry, variant_pass, flags);
}

VkPipeline PassPipelines::ensure(std::size_t variant, const std::vector<uint32_t>& words, const char* entry,
                                 const std::string& variant_pass, VkPipelineCreateFlags flags) {
    if (pipelines_[variant] != VK_NULL_HANDLE) return pipelines_[variant];
    ensure_layouts();
    PassCalls calls = layout_.calls;
    if (!variant_pass.empty()) calls.pass = variant_pass;
    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    module_info.codeSize = words.size() * sizeof(uint32_t);
    module_info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    calls.check(vkCreateShaderModule(context_.device, &module_info, nullptr, &module), "vkCreateShaderModule");
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.flags = flags;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = entry;
    const VkSpecializationMapEntry entry0{0, 0, sizeof(uint32_t)};
    VkSpecializationInfo specialization{1, &entry0, sizeof(uint32_t), nullptr};
    // Without specialization info the shader keeps its constant's default. pData points into
    // constant0_, which must not change until the pipeline call returns. release keeps these
    // values, so a pipeline made again gets the same one.
    if (constant0_[variant]) {
        specialization.pData = &*constant0_[variant];
        info.stage.pSpecializationInfo = &specialization;
    }
    info.layout = pipeline_layout_;
    info.basePipelineIndex = -1;
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult created =
        vkCreateComputePipelines(context_.device, context_.pipeline_cache, 1, &info, nullptr, &pipeline);
    // Vulkan needs the module only while the pipeline is being created. It is destroyed before the
    // result is checked, since a failing check may leave this method.
    vkDestroyShaderModule(context_.device, module, nullptr);
    calls.check(created, "vkCreateComputePipelines");
    context_.count_pipeline_object();
    pipelines_[variant] = pipeline;
    return pipeline;
}

void PassPipelines::release() noexcept {
    // Nulling the handles lets release run twice, as when the destructor follows an explicit call.
    // The vector keeps its size, so variant numbers stay valid.
    for (VkPipeline& p : pipelines_) {
        if (p != VK_NULL_HANDLE) vkDestroyPipeline(context_.device, p, nullptr);
        p = VK_NULL_HANDLE;
    }
    if (pipeline_layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(context_.device, pipeline_layout_, nullptr);
    if (set_layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(context_.device, set_layout_, nullptr);
    pipeline_layout_ = VK_NULL_HANDLE;
    set_layout_ = VK_NULL_HANDLE;
}

}  // namespace tarn::vulkan
