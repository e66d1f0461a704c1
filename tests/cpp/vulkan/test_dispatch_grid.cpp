// The workgroup grid of one-dimensional work: one row up to 65,535 groups,
// then rows of 65,535.

#include <gtest/gtest.h>

#include <cstdint>

#include "vulkan/dispatch_grid.h"

namespace {

using tarn::vulkan::DispatchGrid;
using tarn::vulkan::linear_dispatch_grid;

TEST(DispatchGrid, LargeWorkRunsInRowsOf65535Groups) {
    struct Case {
        uint64_t items;
        DispatchGrid grid;
    };
    // 8,388,481 items are one more than 65,535 * 128, so they need 65,536 groups and a second row.
    // The last case needs 16,777,216 groups: 256 full rows hold 16,776,960, leaving 256 groups for
    // row 257.
    const Case cases[] = {{0, {0, 1}},
                          {1, {1, 1}},
                          {128, {1, 1}},
                          {129, {2, 1}},
                          {8388480, {65535, 1}},  // 65,535 groups of 128
                          {8388481, {65535, 2}},
                          {2147483647, {65535, 257}}};
    for (const Case& c : cases) {
        const DispatchGrid grid = linear_dispatch_grid(c.items, 128);
        EXPECT_EQ(grid.x, c.grid.x) << c.items;
        EXPECT_EQ(grid.y, c.grid.y) << c.items;
        // Rounding up to whole rows may add surplus groups, but must not drop items.
        EXPECT_GE(uint64_t{grid.x} * grid.y * 128, c.items);
    }
}

}  // namespace
