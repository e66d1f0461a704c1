/*
 * Makes, fills and frees the descriptor set of a pass. The constructor compares the caller's
 * bindings with the pass layout, sizes a pool from that layout, takes the single set from it and
 * writes the bindings. The set only refers to the buffers and the top level, so they must outlive
 * its use.
 */
#include "vulkan/pass_descriptor_set.h"

#include <stdexcept>

#include "vulkan/vulkan_context.h"

namespace tarn::vulkan {

PassDescriptorSet::PassDescriptorSet(const PassPipelines& pipelines, const std::vector<PassBufferRange>& buffers,
                                     VkAccelerationStructureKHR top_level)
    : device_(pipelines.context().device) {
    const PassLayout& layout = pipelines.layout_description();
    // Checked before anything is created, because vkUpdateDescriptorSets returns no result that
    // could report a mismatch.
    if (buffers.size() != layout.storage_buffers || layout.acceleration_structure != (top_level != VK_NULL_HANDLE))
        throw std::logic_error("Vulkan " + layout.calls.pass + " descriptor writes do not match its layout");
    std::vector<VkDescriptorPoolSize> sizes;
    // A Vulkan pool size must have a count above 0, so a type the layout lacks is left out.
    if (layout.acceleration_structure) sizes.push_back({VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1});
    if (layout.storage_buffers > 0) sizes.push_back({VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, layout.storage_buffers});
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    pool_info.pPoolSizes = sizes.data();
    layout.calls.check(vkCreateDescriptorPool(device_, &pool_info, nullptr, &pool_), "vkCreateDescriptorPool");
    try {
        const VkDescriptorSetLayout set_layout = pipelines.set_layout();
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool_;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &set_layout;
        layout.calls.check(vkAllocateDescriptorSets(device_, &allocate, &set_), "vkAllocateDescriptorSets");
    } catch (...) {
        // The destructor does not run after a throw from here, so the pool is destroyed by hand.
        vkDestroyDescriptorPool(device_, pool_, nullptr);
        throw;
    }

    const uint32_t first_buffer = layout.acceleration_structure ? 1 : 0;
    std::vector<VkDescriptorBufferInfo> infos;
    infos.reserve(buffers.size());
    // All infos are in place before the writes below take pointers into the vector, since growth
    // could move them.
    for (const PassBufferRange& b : buffers) infos.push_back({b.buffer->buffer, b.offset, b.range});
    std::vector<VkWriteDescriptorSet> writes(first_buffer + buffers.size(), {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET});
    VkWriteDescriptorSetAccelerationStructureKHR structure{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structure.accelerationStructureCount = 1;
    structure.pAccelerationStructures = &top_level;
    // With an acceleration structure, that is binding 0 and buffer 0 goes to binding 1; without
    // one, buffer 0 goes to binding 0.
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

PassDescriptorSet::~PassDescriptorSet() { vkDestroyDescriptorPool(device_, pool_, nullptr); }

}  // namespace tarn::vulkan
