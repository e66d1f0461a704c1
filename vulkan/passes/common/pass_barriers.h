#pragma once
// The memory barriers a pass records between a step and whatever consumes
// its output: one global VkMemoryBarrier each, no buffer or image barriers,
// dependency flags 0.

#include <vulkan/vulkan_core.h>

namespace tarn::vulkan {

// Shader writes of one dispatch, read or written by the next.
void barrier_dispatch_to_dispatch(VkCommandBuffer cmd);
// A fill or copy, consumed by a dispatch.
void barrier_transfer_to_dispatch(VkCommandBuffer cmd);
// Shader writes, read by a copy; with `host_too` also by the host directly.
void barrier_dispatch_to_copy(VkCommandBuffer cmd, bool host_too = false);
// A copy's writes, read by the host.
void barrier_copy_to_host(VkCommandBuffer cmd);
// Shader writes, read by the host.
void barrier_dispatch_to_host(VkCommandBuffer cmd);
// Shader writes, read by the next dispatch and by the host.
void barrier_dispatch_to_dispatch_and_host(VkCommandBuffer cmd);

}  // namespace tarn::vulkan
