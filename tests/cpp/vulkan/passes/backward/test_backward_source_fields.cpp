// Merging the tables of several resident source fields for one render.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vulkan/passes/backward/backward_source_fields.h"

namespace {

using tarn::vulkan::append_source_field_tables;

constexpr uint32_t kRoot = 0xFFFFFFFFu;

// A root and its child (path, 0, parent, owner, depth, samples), and the
// owner's bounds whose words 3 and 7 are its first cell and end.
const std::vector<uint32_t> kCells = {0, 0, kRoot, 0, 0, 9, 5, 0, 0, 0, 1, 4};
const std::vector<uint32_t> kBounds = {10, 11, 12, 0, 13, 14, 15, 2};

TEST(BackwardSourceFields, SecondFieldMovesPastTheCellsAndOwnersOfTheFirst) {
    std::vector<uint32_t> cells, bounds;
    append_source_field_tables(kCells, kBounds, 0, 0, cells, bounds);
    append_source_field_tables(kCells, kBounds, 2, 1, cells, bounds);
    EXPECT_EQ(cells, (std::vector<uint32_t>{0, 0, kRoot, 0, 0, 9, 5, 0, 0, 0, 1, 4,  //
                                            0, 0, kRoot, 1, 0, 9, 5, 0, 2, 1, 1, 4}));
    EXPECT_EQ(bounds, (std::vector<uint32_t>{10, 11, 12, 0, 13, 14, 15, 2, 10, 11, 12, 2, 13, 14, 15, 4}));
}

}  // namespace
