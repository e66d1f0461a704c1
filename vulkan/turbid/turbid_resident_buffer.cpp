/*
 * Creates the host-visible buffers that hold resident turbid data; the staged variant adds a
 * minimum size and a range check, then uses the plain one.
 */
#include "vulkan/turbid/turbid_resident_buffer.h"

#include <algorithm>

#include "vulkan/passes/common/pass_buffers.h"

namespace tarn::vulkan {

std::shared_ptr<Buffer> make_turbid_resident_buffer(const VulkanContext& context, uint64_t bytes) {
    return std::make_shared<Buffer>(context, bytes, kWorkspaceUsage, kHostVisibleMemory.required,
                                    kHostVisibleMemory.preferred);
}

std::shared_ptr<Buffer> make_turbid_staged_buffer(const VulkanContext& context, uint64_t bytes, const char* pass) {
    // Vulkan does not allow a buffer of size zero.
    bytes = std::max<uint64_t>(bytes, 4);
    require_storage_buffer_range(context, bytes, pass);
    return make_turbid_resident_buffer(context, bytes);
}

}  // namespace tarn::vulkan
