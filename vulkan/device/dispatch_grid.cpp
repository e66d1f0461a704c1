/*
 * Splits linear work into a dispatch grid by two ceiling divisions; group_size must not be 0.
 */
#include "vulkan/device/dispatch_grid.h"

#include <stdexcept>

namespace tarn::vulkan {

DispatchGrid linear_dispatch_grid(uint64_t items, uint32_t group_size) {
    const uint64_t groups = items / group_size + (items % group_size != 0);
    if (groups <= kMaxGroupsPerRow) return {static_cast<uint32_t>(groups), 1};
    // 200,000 groups need 3 full rows and a partial one, giving (65,535, 4).
    const uint64_t rows = groups / kMaxGroupsPerRow + (groups % kMaxGroupsPerRow != 0);
    if (rows > kMaxGroupsPerRow) throw std::overflow_error("Vulkan dispatch exceeds the workgroup grid");
    return {kMaxGroupsPerRow, static_cast<uint32_t>(rows)};
}

}  // namespace tarn::vulkan
