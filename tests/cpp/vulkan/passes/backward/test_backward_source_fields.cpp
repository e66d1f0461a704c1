// Merging the tables of several resident source fields for one render.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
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
    std::vector<int32_t> owners;
    append_source_field_tables(kCells, kBounds, {0, -1}, 0, 0, cells, bounds, owners);
    append_source_field_tables(kCells, kBounds, {-1, 0, -1}, 2, 1, cells, bounds, owners);
    EXPECT_EQ(cells, (std::vector<uint32_t>{0, 0, kRoot, 0, 0, 9, 5, 0, 0, 0, 1, 4,  //
                                            0, 0, kRoot, 1, 0, 9, 5, 0, 2, 1, 1, 4}));
    EXPECT_EQ(bounds, (std::vector<uint32_t>{10, 11, 12, 0, 13, 14, 15, 2, 10, 11, 12, 2, 13, 14, 15, 4}));
    EXPECT_EQ(owners, (std::vector<int32_t>{0, 1, -1}));
}

TEST(BackwardSourceFields, AnInstanceOfTwoFieldsIsRefused) {
    std::vector<uint32_t> cells, bounds;
    std::vector<int32_t> owners;
    append_source_field_tables(kCells, kBounds, {0, -1}, 0, 0, cells, bounds, owners);
    try {
        append_source_field_tables(kCells, kBounds, {0}, 2, 1, cells, bounds, owners);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "A backend instance belongs to multiple resident Turbid observation domains");
    }
}

}  // namespace
