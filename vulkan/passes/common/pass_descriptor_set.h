#pragma once
// The descriptor set of a pass: a pool for exactly that one set, the set
// allocated with the pass's layout and every binding written in one update.
// The pool (and with it the set) is destroyed with this object, on every way
// out of the call, or with the pass that keeps it and rewrites it per call.

#include <vulkan/vulkan_core.h>

#include <vector>

#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

// A storage binding: the whole Buffer, or `range` bytes from `offset`.
struct BufferBinding {
    const Buffer* buffer = nullptr;
    uint64_t offset = 0;
    uint64_t range = VK_WHOLE_SIZE;
};

class PassDescriptorSet {
public:
    // The pool and the set, nothing written yet.
    explicit PassDescriptorSet(const PassPipelines& pipelines);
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
    PassDescriptorSet(const PassPipelines& pipelines, const std::vector<BufferBinding>& buffers,
                      VkAccelerationStructureKHR top_level = VK_NULL_HANDLE)
        : PassDescriptorSet(pipelines) {
        write(buffers, top_level);
    }
    ~PassDescriptorSet();

    // Every binding in one update: the acceleration structure when the layout
    // has one, then `buffers` in binding order.
    void write(const std::vector<BufferBinding>& buffers, VkAccelerationStructureKHR top_level = VK_NULL_HANDLE);
    PassDescriptorSet(const PassDescriptorSet&) = delete;
    PassDescriptorSet& operator=(const PassDescriptorSet&) = delete;

    VkDescriptorSet set() const noexcept { return set_; }

private:
    static std::vector<const Buffer*> addresses(const std::vector<Buffer>& buffers) {
        std::vector<const Buffer*> out;
        out.reserve(buffers.size());
        for (const Buffer& b : buffers) out.push_back(&b);
        return out;
    }
    static std::vector<BufferBinding> whole(const std::vector<const Buffer*>& buffers) {
        std::vector<BufferBinding> out;
        out.reserve(buffers.size());
        for (const Buffer* b : buffers) out.push_back({b});
        return out;
    }

    const PassLayout& layout_;
    VkDevice device_;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
};

}  // namespace tarn::vulkan
