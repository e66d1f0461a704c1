// The workgroup grid of one-dimensional work: one row up to 65,535 groups,
// then rows of 65,535.

#include <gtest/gtest.h>

#include <cstdint>

#include "vulkan/device/dispatch_grid.h"

namespace {

using tarn::vulkan::DispatchGrid;
using tarn::vulkan::linear_dispatch_grid;

TEST(DispatchGrid, LargeWorkRunsInRowsOf65535Groups) {
    struct Case {
        uint64_t items;
        uint32_t group;
        DispatchGrid grid;
    };
    // Items round up to whole groups, then groups to whole rows: 2147483647 items make 16,777,216
    // groups of 128, which is 256 full rows and 256 groups more, so 257 rows. No items give zero
    // columns in one row. Vulkan guarantees only 65,535 groups per dimension, hence the row
    // length.
    const Case cases[] = {{0, 128, {0, 1}},
                          {1, 128, {1, 1}},
                          {128, 128, {1, 1}},
                          {129, 128, {2, 1}},
                          {8388480, 128, {65535, 1}},  // 65,535 groups of 128
                          {8388481, 128, {65535, 2}},
                          {2147483647, 128, {65535, 257}},
                          {4194240, 64, {65535, 1}},  // LiDAR and microwave groups of 64
                          {4194241, 64, {65535, 2}},
                          {65536 * 64 + 1, 64, {65535, 2}}};
    for (const Case& c : cases) {
        const DispatchGrid grid = linear_dispatch_grid(c.items, c.group);
        EXPECT_EQ(grid.x, c.grid.x) << c.items;
        EXPECT_EQ(grid.y, c.grid.y) << c.items;
        // Full rows can hold more groups than the work needs, so the grid must cover the items but
        // need not match them.
        EXPECT_GE(uint64_t{grid.x} * grid.y * c.group, c.items);
    }
}

}  // namespace
