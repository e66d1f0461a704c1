#include "vulkan/turbid/turbid_resident_buffer.h"

#include "vulkan/passes/common/pass_buffers.h"

namespace tarn::vulkan {

std::shared_ptr<Buffer> make_turbid_resident_buffer(const VulkanContext& context, uint64_t bytes) {
    return std::make_shared<Buffer>(context, bytes, kWorkspaceUsage, kHostVisibleMemory.required,
                                    kHostVisibleMemory.preferred);
}

}  // namespace tarn::vulkan
