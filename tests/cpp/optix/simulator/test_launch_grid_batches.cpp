// How a launch grid is cut into batches: whole slices, else whole rows of a
// slice, else parts of a row; every index once, depth slowest, no box over
// the count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "optix/simulator/launch_grid_batches.h"

namespace {

using tarn::optix::LaunchBox;

// Writes a box as origin+size for x, y and z: "0+2 2+1 0+1" covers columns 0 and 1 of row 2 in
// slice 0.
std::string text(const LaunchBox& b) {
    std::string s;
    for (int a = 0; a < 3; ++a) s += (a ? " " : "") + std::to_string(b.origin[a]) + "+" + std::to_string(b.size[a]);
    return s;
}

TEST(LaunchGridBatches, BoxesTakeSlicesThenRowsThenPartsOfARow) {
    const struct {
        uint32_t w, h, d;
        // The limit on indices per box. A 2x3 slice holds 6, so 13 allows two slices and leaves
        // the fifth alone; 5 allows only two rows of 2, and the third row is not joined to the
        // next slice. A limit of 0 still advances one index at a time.
        uint64_t items;
        std::vector<std::string> boxes;
    } cases[] = {
        {2, 3, 4, 100, {"0+2 0+3 0+4"}},
        {2, 3, 4, 12, {"0+2 0+3 0+2", "0+2 0+3 2+2"}},
        {2, 3, 5, 13, {"0+2 0+3 0+2", "0+2 0+3 2+2", "0+2 0+3 4+1"}},
        {2, 3, 2, 5, {"0+2 0+2 0+1", "0+2 2+1 0+1", "0+2 0+2 1+1", "0+2 2+1 1+1"}},
        {5, 2, 1, 3, {"0+3 0+1 0+1", "3+2 0+1 0+1", "0+3 1+1 0+1", "3+2 1+1 0+1"}},
        {3, 1, 2, 0, {"0+1 0+1 0+1", "1+1 0+1 0+1", "2+1 0+1 0+1", "0+1 0+1 1+1", "1+1 0+1 1+1",
                      "2+1 0+1 1+1"}},
        {0, 3, 4, 10, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> boxes;
        std::vector<int> seen(std::size_t{c.w} * c.h * c.d, 0);
        // Stays 0 for a grid with a zero side, so largest_launch_box has to return 0 there too.
        uint64_t largest = 0;
        tarn::optix::for_each_launch_box(c.w, c.h, c.d, c.items, [&](const LaunchBox& b) {
            boxes.push_back(text(b));
            largest = std::max<uint64_t>(largest, uint64_t{b.size[0]} * b.size[1] * b.size[2]);
            for (uint32_t z = 0; z < b.size[2]; ++z)
                for (uint32_t y = 0; y < b.size[1]; ++y)
                    for (uint32_t x = 0; x < b.size[0]; ++x)
                        ++seen[((b.origin[2] + z) * c.h + b.origin[1] + y) * c.w + b.origin[0] + x];
        });
        EXPECT_EQ(boxes, c.boxes) << c.w << "x" << c.h << "x" << c.d << " by " << c.items;
        // A count of 0 would be a gap and 2 an overlap.
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
        // The largest box really produced, not the limit: 2x3x5 by 13 gives 12.
        EXPECT_EQ(tarn::optix::largest_launch_box(c.w, c.h, c.d, c.items), largest);
    }
}

}  // namespace
