#pragma once
// One Vulkan buffer with its own memory; host-visible memory stays mapped for
// the buffer's whole life, so upload and download are plain copies.

#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace tarn::vulkan {

class VulkanContext;

struct MappedRange {
    uint64_t offset = 0;
    uint64_t size = 0;  // VK_WHOLE_SIZE up to the end of the mapping
};

// The range to flush or invalidate for `count` bytes at `offset` of
// non-coherent memory: widened to whole atoms (nonCoherentAtomSize), as
// Vulkan requires, and running to the end of the mapping when the widened
// end reaches past the buffer.
MappedRange non_coherent_range(uint64_t offset, uint64_t count, uint64_t atom, uint64_t buffer_size);

class Buffer {
public:
    Buffer() = default;
    // Memory with the `preferred` flags when some type has them (0: none),
    // else with the `required` ones. Throws std::invalid_argument for size 0
    // and the Vulkan failure otherwise, leaving nothing allocated.
    Buffer(const VulkanContext& context, uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required,
           VkMemoryPropertyFlags preferred = 0);
    ~Buffer() { release(); }
    Buffer(Buffer&& other) noexcept { take(other); }
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Destroys the Vulkan objects; the buffer is empty afterwards.
    void release() noexcept;

    VkDeviceAddress device_address() const;

    // Copy `count` bytes at `offset` of the buffer. Throw std::runtime_error
    // for memory that is not host visible or not mapped, std::out_of_range for
    // a null pointer or a range outside the buffer.
    void upload(const void* source, uint64_t count, uint64_t offset = 0);
    void download(void* destination, uint64_t count, uint64_t offset = 0) const;
    // Zeros every byte, as upload would write them.
    void zero();

    const VulkanContext* context = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    uint64_t size = 0;
    VkMemoryPropertyFlags memory_properties = 0;

private:
    void take(Buffer& other) noexcept;
};

}  // namespace tarn::vulkan
