#pragma once
// The descriptor set of one pass call: a pool for exactly that one set, the
// set allocated with the pass's layout and every binding written in one
// update. The pool (and with it the set) is destroyed with this object, on
// every way out of the call.

#include <vulkan/vulkan_core.h>

#include <vector>

#include "vulkan/buffer.h"
#include "vulkan/pass_pipelines.h"

namespace tarn::vulkan {

// One storage binding: a part of a Buffer (offset and range in bytes), or
// all of it.
struct PassBufferRange {
    const Buffer* buffer = nullptr;
    VkDeviceSize offset = 0;
    VkDeviceSize range = VK_WHOLE_SIZE;
};

class PassDescriptorSet {
public:
    // `ranges` in binding order after the acceleration structure.
    PassDescriptorSet(const PassPipelines& pipelines, const std::vector<PassBufferRange>& ranges,
                      VkAccelerationStructureKHR top_level);
    // `buffers` in binding order after the acceleration structure, which the
    // layout has when `top_level` is given. Each storage binding covers its
    // whole Buffer from offset 0.
    PassDescriptorSet(const PassPipelines& pipelines, const std::vector<const Buffer*>& buffers,
                      VkAccelerationStructureKHR top_level = VK_NULL_HANDLE)
        : PassDescriptorSet(pipelines, whole(buffers), top_level) {}
    // Buffers held by the call in binding order.
    PassDescriptorSet(const PassPipelines& pipelines, const std::vector<Buffer>& buffers,
                      VkAccelerationStructureKHR top_level = VK_NULL_HANDLE)
        : PassDescriptorSet(pipelines, addresses(buffers), top_level) {}
    ~PassDescriptorSet();
    PassDescriptorSet(const PassDescriptorSet&) = delete;
    PassDescriptorSet& operator=(const PassDescriptorSet&) = delete;

    VkDescriptorSet set() const noexcept { return set_; }

private:
    static std::vector<PassBufferRange> whole(const std::vector<const Buffer*>& buffers) {
        std::vector<PassBufferRange> out;
        out.reserve(buffers.size());
        for (const Buffer* b : buffers) out.push_back({b});
        return out;
    }
    static std::vector<const Buffer*> addresses(const std::vector<Buffer>& buffers) {
        std::vector<const Buffer*> out;
        out.reserve(buffers.size());
        for (const Buffer& b : buffers) out.push_back(&b);
        return out;
    }

    VkDevice device_;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
};

}  // namespace tarn::vulkan
