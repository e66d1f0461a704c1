#pragma once
// The workgroup grid of one-dimensional work. A device need take no more than
// 65,535 groups along x, so larger work runs in rows of 65,535 groups: the
// shader forms the linear index (group y * groups x + group x) * group size +
// local x from gl_NumWorkGroups and ignores indices at or beyond the count.

#include <cstdint>

namespace tarn::vulkan {

inline constexpr uint32_t kMaxGroupsPerRow = 65535;

struct DispatchGrid {
    uint32_t x = 0;
    uint32_t y = 1;
};

// ceil(items / group_size) groups: (groups, 1) up to 65,535 of them, else
// (65,535, ceil(groups / 65,535)); (0, 1) for no items. Computed in 64 bits.
DispatchGrid linear_dispatch_grid(uint64_t items, uint32_t group_size);

}  // namespace tarn::vulkan
