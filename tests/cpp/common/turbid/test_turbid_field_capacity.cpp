// What a device-assembled turbid field plans per field: its cell capacity
// from the hard budget, and the owner bounds the device reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_field_residency.h"

namespace {

using tarn::backend::plan_turbid_field_capacity;
using tarn::backend::TurbidFieldCapacity;

// Checks the planned cell count of a turbid field and the packed bounds of its owners. A plan
// takes the smaller of two limits: the cells the budget holds beside a fixed part, and ten cells
// per sample plus one root per owner. It throws when not even the roots fit or a size overflows.
// Packing gives each owner eight 32-bit words, two float corners with a cell offset after each.
TEST(TurbidFieldCapacity, TheBudgetHoldsTheRootsAndAtMostTenCellsPerSample) {
    struct Case {
        const char* name;
        uint64_t budget, owners, instances, samples, bands;
        uint64_t cell_bytes, cells, resident;  // resident: at capacity
        std::string failure;
    };
    const uint64_t kMax = UINT64_MAX;
    // The fixed part is 76 bytes for 2 owners and 3 instances, 64 without the instances. A cell
    // takes 1048 bytes, and 10 bands add 2560 to make 3608. Two roots need 76 + 2 x 1048 = 2172
    // bytes, one more than the 2171 of the short case.
    const std::vector<Case> cases = {
        {"exactly 1000 cells", 1048076, 2, 3, 100, 0, 1048, 1000, 1048076, ""},
        {"ten per sample first", 1 << 30, 2, 3, 100, 0, 1048, 1002, 1002 * 1048 + 76, ""},
        {"thermal 10 bands", 1 << 30, 2, 0, 100, 10, 3608, 1002, 1002 * 3608 + 64, ""},
        {"one root short", 2171, 2, 3, 100, 0, 0, 0, 0,
         "Vulkan Turbid field hard budget cannot hold mandatory roots"},
        {"below the fixed part", 75, 2, 3, 100, 0, 0, 0, 0,
         "Vulkan Turbid field hard budget cannot hold mandatory roots"},
        {"band bytes overflow", kMax, 1, 0, 1, kMax / 16, 0, 0, 0,
         "overflow: Vulkan Turbid observation field capacity overflow"},
        {"samples overflow", kMax, 1, 0, kMax / 5, 0, 0, 0, 0,
         "overflow: Vulkan Turbid field capacity planning overflow"},
        {"past 32-bit indexing", kMax, 1, 0, uint64_t{1} << 33, 0, 0, 0, 0,
         "overflow: Vulkan Turbid field cell capacity exceeds device indexing"},
    };
    for (const Case& c : cases) {
        TurbidFieldCapacity plan;
        EXPECT_EQ(tarn::test::failure([&] {
                      plan = plan_turbid_field_capacity(c.budget, c.owners, c.instances, c.samples, c.bands);
                  }),
                  c.failure)
            << c.name;
        // The zeros in a refused case are fillers, not results, so they are not compared.
        if (!c.failure.empty()) continue;
        EXPECT_EQ(plan.cell_bytes, c.cell_bytes) << c.name;
        EXPECT_EQ(plan.cells, c.cells) << c.name;
        EXPECT_EQ(plan.resident_bytes(plan.cells), c.resident) << c.name;
    }
}

TEST(TurbidFieldCapacity, OwnerBoundsCarryTheirCellOffsetsAsExactWords) {
    const std::vector<tarn::backend::TurbidFieldBounds> bounds = {{0, 0, 0, 1, 1, 1}, {-2, 0, 0, 2, 4, 8}};
    // 2^24 + 1 and 2^27 - 1 have no float of their own.
    const std::vector<uint32_t> words =
        tarn::backend::pack_turbid_field_owner_bounds(bounds, {0, 16777217u, 134217727u});
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words[3], 0u);
    EXPECT_EQ(words[7], 16777217u);
    // The end offset of one owner is the start offset of the next, hence the same value in words 7
    // and 11.
    EXPECT_EQ(words[11], 16777217u);
    EXPECT_EQ(words[15], 134217727u);
    // Corners travel as raw float bits, so the word is copied into a float, not converted.
    float corner = 0;
    std::memcpy(&corner, &words[8], sizeof(float));
    EXPECT_EQ(corner, -2.0f);
    // Before the assembly the field has no offsets: both places hold 0.
    EXPECT_EQ(tarn::backend::pack_turbid_field_owner_bounds(bounds, {})[7], 0u);
}

}  // namespace
