#include "common/geometry/grid_cell_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tarn::grid::world_to_cell;

TEST(WorldToCell, KnownCoordinates) {
    EXPECT_EQ(world_to_cell(10.0f, 10.0f, 5), 4);    // right edge: last cell
    EXPECT_EQ(world_to_cell(2.0f, 10.0f, 5), 1);     // on boundary 1
    EXPECT_EQ(world_to_cell(-1e-6f, 10.0f, 5), 0);   // within the round-off tolerance
    EXPECT_EQ(world_to_cell(10.000005f, 10.0f, 5), 4);
    EXPECT_EQ(world_to_cell(-1.0f, 10.0f, 5), -1);
    EXPECT_EQ(world_to_cell(10.0001f, 10.0f, 5), -1);
    EXPECT_EQ(world_to_cell(5.0f, 10.0f, 0), -1);
    EXPECT_EQ(world_to_cell(5.0f, 10.0f, -3), -1);
    EXPECT_EQ(world_to_cell(0.5f, 1.0f, 1), 0);
}

TEST(WorldToCell, UnusableCoordinateOrGridIsMinusOne) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float coordinate : {nan, inf, -inf}) EXPECT_EQ(world_to_cell(coordinate, 10.0f, 5), -1) << coordinate;
    for (float extent : {0.0f, -10.0f, nan, inf, 1e-39f /* subnormal */})
        EXPECT_EQ(world_to_cell(0.0f, extent, 5), -1) << extent;
}

// Every single-precision boundary k * extent / cells lies in cell k, the
// float just below it in cell k - 1, and the midpoint of a cell in that cell,
// whatever the round-off of the division inside.
TEST(WorldToCell, BoundariesBelongToTheCellTheyOpen) {
    for (float extent : {1.0f, 0.1f, 3.7f, 10.0f, 123.456f, 1e-3f, 7.3e5f, 1e-30f}) {
        for (int cells : {1, 2, 3, 5, 7, 10, 64, 100, 333, 1000, 4097}) {
            const float n = static_cast<float>(cells);
            for (int k = 0; k <= cells; ++k) {
                const float b = static_cast<float>(k) * extent / n;
                ASSERT_EQ(world_to_cell(b, extent, cells), k < cells ? k : cells - 1)
                    << "extent " << extent << " cells " << cells << " k " << k;
                if (k > 0 && k < cells) {
                    ASSERT_EQ(world_to_cell(std::nextafter(b, -1.0f), extent, cells), k - 1)
                        << "below: extent " << extent << " cells " << cells << " k " << k;
                }
                if (k < cells) {
                    const float mid = (static_cast<float>(k) + 0.5f) * extent / n;
                    ASSERT_EQ(world_to_cell(mid, extent, cells), k)
                        << "mid: extent " << extent << " cells " << cells << " k " << k;
                }
            }
        }
    }
}

}  // namespace
