// Submissions of a backward render and the standard error of its mean.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vulkan/passes/backward/optical_batches.h"

namespace {

using namespace tarn::vulkan;

TEST(OpticalBatches, RowsPerBatchKeepEachSubmissionWithinTheBudget) {
    struct Case {
        int32_t width, height, bands, spp;
        int32_t rows;
    };
    const Case cases[] = {
        {1000, 1000, 4, 64, 262}, {1000, 1000, 5, 64, 131},  // a fifth band adds a band group
        {1000, 1000, 4, 4, 1000},                             // fewer passes, the whole image
        {300000, 10, 4, 16, 1},                               // one row already beyond the budget
        {8, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(optical_rows_per_batch(c.width, c.height, c.bands, c.spp), c.rows) << c.width << " " << c.bands;
    }
}

TEST(OpticalBatches, PassGroupsOfSixteenOverRowBands) {
    std::vector<int32_t> rows;
    const OpticalSubmissions bands(1000, 16, 262);
    for (int64_t k = 0; k < bands.size(); ++k) rows.push_back(bands[k].rows);
    EXPECT_EQ(rows, (std::vector<int32_t>{262, 262, 262, 214}));

    const OpticalSubmissions s(3, 17, 2);
    ASSERT_EQ(s.size(), 4);
    const int32_t expected[4][4] = {{0, 16, 0, 2}, {0, 16, 2, 1}, {16, 1, 0, 2}, {16, 1, 2, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s[k].first_pass, expected[k][0]);
        EXPECT_EQ(s[k].passes, expected[k][1]);
        EXPECT_EQ(s[k].first_row, expected[k][2]);
        EXPECT_EQ(s[k].rows, expected[k][3]);
    }

    // The most samples a pixel may take: the last group holds what is left.
    const OpticalSubmissions most(3, INT32_MAX, 2);
    ASSERT_EQ(most.size(), 2 * 134217728);
    const OpticalSubmission last = most[most.size() - 1];
    EXPECT_EQ(last.first_pass, INT32_MAX - 15);
    EXPECT_EQ(last.passes, 15);
    EXPECT_EQ(last.first_row, 2);
    EXPECT_EQ(last.rows, 1);
}

TEST(OpticalBatches, StandardErrorOfTheMean) {
    // Sums of squared deviations 5 over 4 samples: sqrt(5 / 12).
    const std::vector<float> se = optical_standard_error({5.0f, -1.0f, 0.0f}, 4);
    EXPECT_NEAR(se[0], 0.6454972f, 1e-7f);
    EXPECT_EQ(se[1], 0.0f);
    EXPECT_EQ(se[2], 0.0f);
    EXPECT_EQ(optical_standard_error({5.0f, 7.0f}, 1), (std::vector<float>{0.0f, 0.0f}));
}

}  // namespace
