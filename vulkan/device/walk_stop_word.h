#pragma once
// The stop word the shaders' walks through the tiles of a periodic scene read
// (vulkan/shaders/walk_stop.glsl, the port of common/sampling/walk_stop.h):
// one 32-bit word of host-visible, host-coherent memory, mapped for the
// context's whole life, which the host raises on Ctrl-C while it waits for a
// submission (common/execution/device_stop.h). Every pass's pipeline layout
// takes its descriptor set as set 1 (binding 0, a storage buffer), and every
// pass binds it beside its own set 0. One word serves the context: its
// submissions run one at a time.
//
// The Vulkan memory model orders host writes before the device's reads only
// through a submission; a write made while a dispatch runs has no such
// guarantee. A `coherent volatile` read of host-coherent memory sees it on
// the devices this module runs on: on lavapipe device memory is host memory
// and the invocations are host threads, so the read is an ordinary load the
// processor keeps coherent; the tests show it there.

#include <vulkan/vulkan_core.h>

#include <atomic>
#include <cstdint>

#include "vulkan/device/buffer.h"

namespace tarn::vulkan {

class VulkanContext;

class WalkStopWord {
public:
    // The word (lowered), its set layout, a pool for one set and the set.
    // Throws the Vulkan failure, leaving nothing made.
    explicit WalkStopWord(const VulkanContext& context);
    // Before the device.
    ~WalkStopWord() { release(); }
    WalkStopWord(const WalkStopWord&) = delete;
    WalkStopWord& operator=(const WalkStopWord&) = delete;
    WalkStopWord(WalkStopWord&&) = delete;
    WalkStopWord& operator=(WalkStopWord&&) = delete;

    std::atomic<std::uint32_t>* word() const noexcept { return word_; }
    VkDescriptorSetLayout set_layout() const noexcept { return set_layout_; }
    VkDescriptorSet set() const noexcept { return set_; }

    // The set number every pass's pipeline layout gives the word.
    static constexpr uint32_t kSet = 1;

private:
    // Destroys what exists (the buffer goes with its member).
    void release() noexcept;

    VkDevice device_ = VK_NULL_HANDLE;
    Buffer buffer_;
    std::atomic<std::uint32_t>* word_ = nullptr;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
};

}  // namespace tarn::vulkan
