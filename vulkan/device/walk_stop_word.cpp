/*
 * Places a 32-bit atomic in mapped buffer memory and makes the one descriptor set through which
 * compute shaders reach it. The constructor goes in dependency order: buffer, set layout, pool,
 * set, and last the write that points binding 0 at the buffer. A failure on the way goes through
 * the same release that the destructor uses, which is why that function tests each handle first.
 */
#include "vulkan/device/walk_stop_word.h"

#include <new>

#include "vulkan/device/result_check.h"
#include "vulkan/device/vulkan_context.h"

namespace tarn::vulkan {

WalkStopWord::WalkStopWord(const VulkanContext& context) : device_(context.device) {
    // The destructor does not run for an object whose constructor throws, so the catch block has
    // to call release itself.
    try {
        buffer_ = Buffer(context, sizeof(std::uint32_t), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        // Placement new starts the atomic's life inside the mapping, at 0; word_ owns no memory,
        // so it is never deleted.
        word_ = new (buffer_.mapped) std::atomic<std::uint32_t>(0);

        VkDescriptorSetLayoutBinding binding{};
        binding.binding = 0;
        binding.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
        VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        layout.bindingCount = 1;
        layout.pBindings = &binding;
        check_scene(vkCreateDescriptorSetLayout(device_, &layout, nullptr, &set_layout_),
                    "vkCreateDescriptorSetLayout(walk stop word)");

        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
        VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool.maxSets = 1;
        pool.poolSizeCount = 1;
        pool.pPoolSizes = &size;
        check_scene(vkCreateDescriptorPool(device_, &pool, nullptr, &pool_), "vkCreateDescriptorPool(walk stop word)");

        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool_;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &set_layout_;
        check_scene(vkAllocateDescriptorSets(device_, &allocate, &set_), "vkAllocateDescriptorSets(walk stop word)");

        const VkDescriptorBufferInfo info{buffer_.buffer, 0, VK_WHOLE_SIZE};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set_;
        write.dstBinding = 0;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        write.pBufferInfo = &info;
        vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
    } catch (...) {
        release();
        throw;
    }
}

void WalkStopWord::release() noexcept {
    if (pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device_, pool_, nullptr);  // frees the set
    if (set_layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
    // Members are destroyed after the destructor's body, so buffer_ and its mapping still exist
    // here.
    if (word_ != nullptr) word_->~atomic();
}

}  // namespace tarn::vulkan
