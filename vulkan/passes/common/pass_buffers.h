#pragma once
// The storage Buffers of the compute passes: the memory they live in, the
// device's limit on what one storage binding may cover, and the grow-only
// workspace slots that repeated calls reuse.

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/process/request_buffer.h"
#include "vulkan/device/buffer.h"

namespace tarn::vulkan {

class VulkanContext;

// Required and preferred memory properties of a Buffer.
struct BufferMemory {
    VkMemoryPropertyFlags required;
    VkMemoryPropertyFlags preferred;
};

// Mapped for the Buffer's life; device-local too where the device has such memory.
inline constexpr BufferMemory kHostVisibleMemory{
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
    VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT};
// An accumulator only the device writes; it reaches the host through a copy.
inline constexpr BufferMemory kDeviceLocalMemory{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
// The host end of such a copy.
inline constexpr BufferMemory kReadbackMemory{
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT};

// Usage of the generic workspace form.
inline constexpr VkBufferUsageFlags kWorkspaceUsage =
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;

// A storage binding covers its whole Buffer, so no storage Buffer may pass
// the device's maxStorageBufferRange: std::overflow_error "Vulkan <pass>
// buffer exceeds the device storage-buffer range" before anything is made.
void require_storage_buffer_range(const VulkanContext& context, uint64_t bytes, const std::string& pass);

// A Buffer of `bytes` for one call of `pass`: usage storage, host-visible
// memory. The range is checked first.
Buffer pass_storage_buffer(const VulkanContext& context, uint64_t bytes, const std::string& pass);

// Per-call Buffers of a pass: one holding the request's values, one of zeros
// (an output the shader may leave unwritten, or an absent optional input),
// and the first `count` values of one read back.
template <class T>
Buffer pass_input_buffer(const VulkanContext& context, const backend::RequestBuffer<T>& values,
                         const std::string& pass) {
    Buffer b = pass_storage_buffer(context, values.count * sizeof(T), pass);
    b.upload(values.data, values.count * sizeof(T));
    return b;
}

template <class T>
Buffer pass_input_buffer(const VulkanContext& context, const std::vector<T>& values, const std::string& pass) {
    return pass_input_buffer(context, backend::RequestBuffer<T>{values.data(), values.size()}, pass);
}

Buffer pass_zero_buffer(const VulkanContext& context, uint64_t bytes, const std::string& pass);

template <class T>
std::vector<T> download_values(const Buffer& buffer, uint64_t count) {
    std::vector<T> values(count);
    buffer.download(values.data(), count * sizeof(T));
    return values;
}

// The size a workspace slot of `current` bytes (0: empty) grows to for
// `bytes`: `current` when it holds them; from empty 256, 512, then 512
// doubled until it holds them; else `current` doubled until it does.
// Saturates at 2^64 - 1 rather than wrapping.
uint64_t grown_buffer_size(uint64_t current, uint64_t bytes);

// The Buffer in `slot`, grown (never shrunk) to hold `bytes`. The new Buffer
// is made before the old one is destroyed, so a failure keeps the old one in
// the slot; contents are not carried over. A storage Buffer's new size is
// capped at the device's storage range when `bytes` fits it, and `bytes`
// beyond the range is refused as require_storage_buffer_range refuses it.
Buffer& ensure_buffer_capacity(const VulkanContext& context, Buffer& slot, VkBufferUsageFlags usage, uint64_t bytes,
                               const std::string& pass, BufferMemory memory = kHostVisibleMemory);

}  // namespace tarn::vulkan
