/*
 * Allocates one descriptor set from a pool of its own and points its bindings at buffers and, if
 * the layout has one, an acceleration structure. The constructor sizes the pool from the pass's
 * layout, write fills every binding, and the destructor releases the pool. A set must be written
 * before a dispatch uses it, and may be written again once the device has finished with it.
 */
#include "vulkan/passes/common/pass_descriptor_set.h"

#include <stdexcept>

#include "vulkan/device/vulkan_context.h"

namespace tarn::vulkan {

// layout_ is a reference that write reads later, so the pass's layout description must outlive
// this object.
PassDescriptorSet::PassDescriptorSet(const PassPipelines& pipelines)
    : layout_(pipelines.layout_description()), device_(pipelines.context().device) {
    std::vector<VkDescriptorPoolSize> sizes;
    // Only descriptor types in use are listed, since Vulkan requires a pool size's count to be
    // above zero.
    if (layout_.acceleration_structure) sizes.push_back({VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1});
    if (layout_.storage_buffers > 0) sizes.push_back({VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, layout_.storage_buffers});
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    pool_info.pPoolSizes = sizes.data();
    layout_.calls.check(vkCreateDescriptorPool(device_, &pool_info, nullptr, &pool_), "vkCreateDescriptorPool");
    // A constructor that throws does not run its destructor, so the pool is destroyed by hand. The
    // delegating constructors need no such care: once this one has finished, a throw from write
    // does run the destructor.
    try {
        const VkDescriptorSetLayout set_layout = pipelines.set_layout();
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool_;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &set_layout;
        layout_.calls.check(vkAllocateDescriptorSets(device_, &allocate, &set_), "vkAllocateDescriptorSets");
    } catch (...) {
        vkDestroyDescriptorPool(device_, pool_, nullptr);
        throw;
    }
}

void PassDescriptorSet::write(const std::vector<BufferBinding>& buffers, VkAccelerationStructureKHR top_level) {
    // Checked before anything is built, so a mismatch leaves the set as it was.
    if (buffers.size() != layout_.storage_buffers || layout_.acceleration_structure != (top_level != VK_NULL_HANDLE))
        throw std::logic_error("Vulkan " + layout_.calls.pass + " descriptor writes do not match its layout");
    // With an acceleration structure at binding 0, buffers[0] goes to binding 1; without one it
    // goes to binding 0.
    const uint32_t first_buffer = layout_.acceleration_structure ? 1 : 0;
    std::vector<VkDescriptorBufferInfo> infos;
    infos.reserve(buffers.size());
    // Filled completely before the loop below takes addresses into it, as later growth could move
    // the elements.
    for (const BufferBinding& b : buffers) infos.push_back({b.buffer->buffer, b.offset, b.range});
    std::vector<VkWriteDescriptorSet> writes(first_buffer + buffers.size(), {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET});
    // Chained by pointer into the write for binding 0, so it and top_level must live until the
    // update call.
    VkWriteDescriptorSetAccelerationStructureKHR structure{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structure.accelerationStructureCount = 1;
    structure.pAccelerationStructures = &top_level;
    for (uint32_t b = 0; b < writes.size(); ++b) {
        writes[b].dstSet = set_;
        writes[b].dstBinding = b;
        writes[b].descriptorCount = 1;
        if (b < first_buffer) {
            writes[b].descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
            writes[b].pNext = &structure;
        } else {
            writes[b].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[b].pBufferInfo = &infos[b - first_buffer];
        }
    }
    vkUpdateDescriptorSets(device_, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
}

// Destroying the pool frees the set with it, so no submitted work may still be using the set.
PassDescriptorSet::~PassDescriptorSet() { vkDestroyDescriptorPool(device_, pool_, nullptr); }

}  // namespace tarn::vulkan
