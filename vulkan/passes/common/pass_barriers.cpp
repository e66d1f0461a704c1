/*
 * Records the memory dependencies between compute, transfer and host steps. Each public function
 * picks a source stage with its writes and a destination stage with its accesses, and the shared
 * helper records them as one barrier in the caller's command buffer, between the two steps it
 * orders.
 */
#include "vulkan/passes/common/pass_barriers.h"

namespace tarn::vulkan {
namespace {

// A global barrier covers all memory, so callers need not list the buffers involved.
void barrier(VkCommandBuffer cmd, VkPipelineStageFlags from, VkAccessFlags written, VkPipelineStageFlags to,
             VkAccessFlags read) {
    VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    b.srcAccessMask = written;
    b.dstAccessMask = read;
    vkCmdPipelineBarrier(cmd, from, to, 0, 1, &b, 0, nullptr, 0, nullptr);
}

// Writes are included because the next dispatch may overwrite what the last one wrote, and those
// writes must be ordered too.
constexpr VkAccessFlags kShaderReadWrite = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

}  // namespace

void barrier_dispatch_to_dispatch(VkCommandBuffer cmd) {
    barrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            kShaderReadWrite);
}

void barrier_transfer_to_dispatch(VkCommandBuffer cmd) {
    barrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            kShaderReadWrite);
}

void barrier_dispatch_to_copy(VkCommandBuffer cmd, bool host_too) {
    // Stage and access bits are added together: Vulkan accepts a host access only when the host
    // stage is in the mask.
    barrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT | (host_too ? VK_PIPELINE_STAGE_HOST_BIT : 0),
            VK_ACCESS_TRANSFER_READ_BIT | (host_too ? VK_ACCESS_HOST_READ_BIT : 0));
}

void barrier_copy_to_host(VkCommandBuffer cmd) {
    // This makes the copy visible to the host but does not make the host wait; the caller still
    // needs a fence or similar before reading.
    barrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
            VK_ACCESS_HOST_READ_BIT);
}

void barrier_dispatch_to_host(VkCommandBuffer cmd) {
    barrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
            VK_ACCESS_HOST_READ_BIT);
}

void barrier_dispatch_to_dispatch_and_host(VkCommandBuffer cmd) {
    // One barrier with both destinations serves a host read and a further dispatch from the same
    // writes.
    barrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
            VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT,
            kShaderReadWrite | VK_ACCESS_HOST_READ_BIT);
}

}  // namespace tarn::vulkan
