/*
 * Creates storage buffers for passes and grows reusable slots, checking the device's storage range
 * before allocating. Per-call buffers get exactly the size asked for, while slots grow by doubling
 * so that repeated calls seldom reallocate.
 */
#include "vulkan/passes/common/pass_buffers.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "vulkan/device/vulkan_context.h"

namespace tarn::vulkan {

void require_storage_buffer_range(const VulkanContext& context, uint64_t bytes, const std::string& pass) {
    if (bytes > context.max_storage_buffer_range)
        throw std::overflow_error("Vulkan " + pass + " buffer exceeds the device storage-buffer range");
}

Buffer pass_storage_buffer(const VulkanContext& context, uint64_t bytes, const std::string& pass) {
    require_storage_buffer_range(context, bytes, pass);
    return Buffer(context, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, kHostVisibleMemory.required,
                  kHostVisibleMemory.preferred);
}

Buffer pass_zero_buffer(const VulkanContext& context, uint64_t bytes, const std::string& pass) {
    Buffer b = pass_storage_buffer(context, bytes, pass);
    // New Vulkan memory has undefined contents, so the zeros must be written explicitly.
    b.zero();
    return b;
}

uint64_t grown_buffer_size(uint64_t current, uint64_t bytes) {
    if (current >= bytes) return current;
    uint64_t size = current;
    // From empty, 200 bytes give 256, 257 give 512 and 600 give 1024.
    if (size == 0) {
        if (bytes <= 256) return 256;
        size = 512;
    }
    constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();
    while (size < bytes) size = size > kLargest / 2 ? kLargest : size * 2;
    return size;
}

Buffer& ensure_buffer_capacity(const VulkanContext& context, Buffer& slot, VkBufferUsageFlags usage, uint64_t bytes,
                               const std::string& pass, BufferMemory memory) {
    if (slot.buffer != VK_NULL_HANDLE && slot.size >= bytes) return slot;
    uint64_t size = grown_buffer_size(slot.buffer != VK_NULL_HANDLE ? slot.size : 0, bytes);
    if (usage & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT) {
        // Tests the bytes needed, not the doubled size, so growth alone cannot cause a refusal.
        require_storage_buffer_range(context, bytes, pass);
        // With a range of 128 MiB, a 100 MiB slot that needs 120 doubles to 200 and is cut to 128,
        // which still holds the request.
        size = std::min(size, context.max_storage_buffer_range);
    }
    Buffer grown(context, size, usage, memory.required, memory.preferred);
    // Reached only once the new buffer exists; a throw above leaves the slot untouched. References
    // to the slot stay valid, but its Vulkan handle changes, so descriptors naming the old one
    // must be rewritten.
    slot = std::move(grown);
    return slot;
}

}  // namespace tarn::vulkan
