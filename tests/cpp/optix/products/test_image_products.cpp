/*
 * Checks with small hand-computed inputs how accumulated sums become final image values and how
 * direct LiDAR records become point records. The two image functions replace whatever their output
 * held, while the record function appends to it. The outputs therefore start with stale values,
 * which must vanish in the first case and survive in the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "optix/products/image_products.h"
#include "optix/products/lidar_direct_records.h"

namespace {

using tarn::optix::product::finalize_normalized_product;
using tarn::optix::product::finalize_standard_error;

TEST(ImageProducts, StandardErrorOfTheMean) {
    const struct {
        // For sum 4, sumsq 6 and n 4, the squared deviations add up to 6 - 4 * 4 / 4 = 2; dividing
        // by n - 1 = 3 and then by n = 4 gives the square of the expected error. In the 0.2 row,
        // 0.2 - 1 / 4 is below zero.
        std::vector<double> sum, sumsq;
        int n;
        std::vector<float> expected;
    } rows[] = {
        {{3.0, 1.0}, {9.0, 1.0}, 1, {0.0f, 0.0f}},                      // one pass: no spread to estimate
        {{2.0, 2.0}, {2.0, 2.0}, 2, {0.0f, 0.0f}},                      // equal passes
        {{4.0}, {6.0}, 4, {static_cast<float>(std::sqrt(2.0 / 3.0 / 4.0))}},
        {{1.0}, {0.2}, 4, {0.0f}},                                      // a negative variance is taken as 0
        {{1.0}, {1.0}, 0, {0.0f}},
    };
    for (const auto& row : rows) {
        tarn::backend::ImageResult result;
        // Three stale values against one or two expected ones show that the result takes the
        // length of the sums.
        result.standard_error = {9.0f, 9.0f, 9.0f};
        finalize_standard_error(result, row.sum, row.sumsq, row.n);
        EXPECT_EQ(result.standard_error, row.expected) << "n " << row.n;
    }
}

TEST(ImageProducts, NormalizedProductIsTheMeanAndZeroWithoutSamples) {
    const struct {
        int n;
        std::vector<float> expected;
    } rows[] = {{4, {0.5f, 0.25f}}, {1, {2.0f, 1.0f}}, {0, {0.0f, 0.0f}}, {-3, {0.0f, 0.0f}}};
    for (const auto& row : rows) {
        std::vector<float> product = {7.0f};
        // The sums 2 and 1 over 4 samples give 0.5 and 0.25; a count of zero or less gives zeros
        // of the same length.
        finalize_normalized_product(product, {2.0, 1.0}, row.n);
        EXPECT_EQ(product, row.expected) << "n " << row.n;
    }
}

TEST(LidarDirectRecords, WidenToPointRecords) {
    std::vector<float> points = {42.0f};
    // Twelve input floats become eight: the first four are kept, two ones follow, then the sixth
    // input (12.5) and the fifth (7). The six trailing 9s are dropped.
    tarn::optix::product::lidar_returns::append_direct_records({1, 2, 3, 0.5f, 7, 12.5f, 9, 9, 9, 9, 9, 9}, 1, points);
    EXPECT_EQ(points, (std::vector<float>{42.0f, 1, 2, 3, 0.5f, 1, 1, 12.5f, 7}));
    tarn::optix::product::lidar_returns::append_direct_records({}, 0, points);
    // Still 1 + 8 values, as zero records append nothing.
    EXPECT_EQ(points.size(), 9u);
}

}  // namespace
