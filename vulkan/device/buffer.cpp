/*
 * Creates a Vulkan buffer together with its own memory, maps that memory once when it is host
 * visible, and moves bytes through the mapping. Writes are copied and then flushed, reads are
 * invalidated and then copied, and both go through one helper that does nothing for coherent
 * memory. The context pointer marks ownership: a null context means there is nothing to destroy,
 * which is how moved-from and released buffers stay harmless to destroy again. None of the copies
 * waits for the device, so the caller must order them against device work.
 */
#include "vulkan/device/buffer.h"

#include <cstring>
#include <stdexcept>

#include "vulkan/device/result_check.h"
#include "vulkan/device/vulkan_context.h"

namespace tarn::vulkan {
namespace {

// Written so that it cannot wrap: offset + count may exceed 64 bits.
bool outside(uint64_t count, uint64_t offset, uint64_t size) { return count > size || offset > size - count; }

// Flushes or invalidates the touched bytes of non-coherent memory.
void sync_range(const Buffer& b, uint64_t count, uint64_t offset, bool flush) {
    // memory_properties holds the flags that were asked for, not all flags of the chosen type.
    // Coherent memory obtained without asking for coherence is therefore still synced, which costs
    // a call but is allowed.
    if ((b.memory_properties & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) || count == 0) return;
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(b.context->physical_device, &properties);
    // The buffer is bound at offset 0 of its memory, so buffer offsets serve directly as memory
    // offsets.
    const MappedRange widened = non_coherent_range(offset, count, properties.limits.nonCoherentAtomSize, b.size);
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = b.memory;
    range.offset = widened.offset;
    range.size = widened.size;
    if (flush) {
        check_scene(vkFlushMappedMemoryRanges(b.context->device, 1, &range), "vkFlushMappedMemoryRanges");
    } else {
        check_scene(vkInvalidateMappedMemoryRanges(b.context->device, 1, &range), "vkInvalidateMappedMemoryRanges");
    }
}

}  // namespace

// The caller must have checked that offset + count fits in buffer_size, or the subtraction below
// wraps. Example with offset 100, count 50, atom 64 and size 256: begin is 64, end 150, rest 22,
// so 42 bytes are added and the range is 128 bytes from 64.
MappedRange non_coherent_range(uint64_t offset, uint64_t count, uint64_t atom, uint64_t buffer_size) {
    if (atom == 0) atom = 1;
    const uint64_t begin = offset - offset % atom;
    const uint64_t end = offset + count;
    const uint64_t rest = end % atom;
    // Comparing with the room left avoids rounding past the buffer. With size 180 in the example
    // above, 42 exceeds the 30 bytes left, so the range runs to the end of the mapping, an end
    // Vulkan accepts without atom alignment.
    if (rest != 0 && atom - rest > buffer_size - end) return {begin, VK_WHOLE_SIZE};
    return {begin, end + (rest ? atom - rest : 0) - begin};
}

Buffer::Buffer(const VulkanContext& ctx, uint64_t bytes, VkBufferUsageFlags usage, VkMemoryPropertyFlags required,
               VkMemoryPropertyFlags preferred)
    : context(&ctx), size(bytes), memory_properties(required) {
    if (bytes == 0) {
        context = nullptr;
        throw std::invalid_argument("Vulkan buffer size must be non-zero");
    }
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = bytes;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    try {
        check_scene(vkCreateBuffer(ctx.device, &info, nullptr, &buffer), "vkCreateBuffer");
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(ctx.device, buffer, &requirements);
        // Looked up even when preferred flags are given, so the required flags must be available
        // in any case; the result is the fallback.
        uint32_t type = ctx.find_memory_type(requirements.memoryTypeBits, required);
        if (preferred != 0) {
            try {
                type = ctx.find_memory_type(requirements.memoryTypeBits, preferred);
                // Replaces the required flags rather than adding to them: preferred must itself
                // include the host-visible bit if the buffer is to be mapped.
                memory_properties = preferred;
            } catch (const std::runtime_error&) {
                // The required flags serve.
            }
        }
        VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
        flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        // Vulkan requires this allocation flag for memory bound to a buffer whose device address
        // is used.
        allocate.pNext = (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) ? &flags : nullptr;
        // May be larger than the requested bytes; size keeps the request, and the range checks use
        // that.
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = type;
        check_scene(vkAllocateMemory(ctx.device, &allocate, nullptr, &memory), "vkAllocateMemory");
        check_scene(vkBindBufferMemory(ctx.device, buffer, memory, 0), "vkBindBufferMemory");
        if (memory_properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
            check_scene(vkMapMemory(ctx.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped),
                        "vkMapMemory(persistent buffer)");
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever was
        // already created is destroyed here.
        release();
        throw;
    }
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

// Overwrites the handles without destroying them, so this buffer must own nothing when it is
// called.
void Buffer::take(Buffer& other) noexcept {
    context = other.context;
    buffer = other.buffer;
    memory = other.memory;
    mapped = other.mapped;
    size = other.size;
    memory_properties = other.memory_properties;
    other.context = nullptr;
    other.buffer = VK_NULL_HANDLE;
    other.memory = VK_NULL_HANDLE;
    other.mapped = nullptr;
    other.size = 0;
    other.memory_properties = 0;
}

// The device must have finished with the buffer, since nothing here waits for it. A second call
// returns at once because the context is null by then.
void Buffer::release() noexcept {
    if (context == nullptr) return;
    if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(context->device, buffer, nullptr);
    if (memory != VK_NULL_HANDLE) {
        if (mapped != nullptr) vkUnmapMemory(context->device, memory);
        vkFreeMemory(context->device, memory, nullptr);
    }
    context = nullptr;
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    mapped = nullptr;
    size = 0;
}

// Needs a live buffer created with the shader device address usage.
VkDeviceAddress Buffer::device_address() const {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = buffer;
    return vkGetBufferDeviceAddress(context->device, &info);
}

// With size 256, 10 bytes at offset 250 are refused because 250 exceeds 256 - 10. A count of 0
// with a valid pointer copies nothing.
void Buffer::upload(const void* source, uint64_t count, uint64_t offset) {
    if (!(memory_properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        throw std::runtime_error("Vulkan: buffer memory is not host visible");
    }
    if (source == nullptr || outside(count, offset, size)) {
        throw std::out_of_range("Vulkan: buffer upload is outside allocation");
    }
    if (mapped == nullptr) throw std::runtime_error("Vulkan: host-visible buffer is not mapped");
    std::memcpy(static_cast<char*>(mapped) + offset, source, count);
    sync_range(*this, count, offset, true);
}

void Buffer::zero() {
    if (!(memory_properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        throw std::runtime_error("Vulkan: buffer memory is not host visible");
    }
    if (mapped == nullptr) throw std::runtime_error("Vulkan: host-visible buffer is not mapped");
    std::memset(mapped, 0, size);
    sync_range(*this, size, 0, true);
}

void Buffer::download(void* destination, uint64_t count, uint64_t offset) const {
    if (!(memory_properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        throw std::runtime_error("Vulkan: buffer memory is not host visible");
    }
    if (destination == nullptr || outside(count, offset, size)) {
        throw std::out_of_range("Vulkan: buffer download is outside allocation");
    }
    if (mapped == nullptr) throw std::runtime_error("Vulkan: host-visible buffer is not mapped");
    // Invalidating must come before the copy, or the host could read stale cached bytes instead of
    // what the device wrote.
    sync_range(*this, count, offset, false);
    std::memcpy(destination, static_cast<const char*>(mapped) + offset, count);
}

}  // namespace tarn::vulkan
