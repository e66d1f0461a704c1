/*
 * Checks the beam sampling that lidar_pulse::compile builds: the corners of an n by n grid over
 * the square from -1 to 1, kept where they fall in the unit disk, each with a Gaussian weight.
 * Offsets are interleaved pairs, so sample i sits at 2i and 2i + 1 and pairs with weights[i]. The
 * cases cover counts and normalisation, the weight profile, and the sizes that collapse to the
 * centre or throw.
 */
#include "common/lidar/lidar_pulse_footprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>

namespace {

using tarn::lidar::LidarPulseFootprint;
namespace lidar_pulse = tarn::lidar::lidar_pulse;

TEST(LidarPulseFootprint, SampleCountsInsideTheUnitDiskWithNormalisedWeights) {
    const struct {
        int n;
        // Grid corners lie at 2j / n - 1 on each axis. For n = 2 that gives -1, 0 and 1: the
        // diagonal corners drop out, and the centre plus four rim points make 5. For n = 3 only
        // the four points at 1/3 from both axes stay, since 1 + 1/9 exceeds 1.
        std::size_t samples;
    } cases[] = {{1, 1}, {2, 5}, {3, 4}, {4, 13}, {5, 16}, {10, 81}};
    for (const auto& c : cases) {
        const LidarPulseFootprint f = lidar_pulse::compile(c.n, false);
        ASSERT_EQ(f.weights.size(), c.samples) << c.n;
        ASSERT_EQ(f.offsets.size(), 2 * c.samples) << c.n;
        EXPECT_NEAR(std::accumulate(f.weights.begin(), f.weights.end(), 0.0), 1.0, 1e-6) << c.n;
        for (std::size_t i = 0; i < c.samples; ++i)
            EXPECT_LE(f.offsets[2 * i] * f.offsets[2 * i] + f.offsets[2 * i + 1] * f.offsets[2 * i + 1], 1.0001f);
    }
    // n = 1: all four corners lie outside the disk, so the centre stands in.
    const LidarPulseFootprint one = lidar_pulse::compile(1, false);
    EXPECT_EQ(one.offsets, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(one.weights, (std::vector<float>{1.0f}));
}

TEST(LidarPulseFootprint, GaussianWeightsByDistanceFromTheAxis) {
    const LidarPulseFootprint three = lidar_pulse::compile(3, false);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(std::fabs(three.offsets[2 * i]), 1.0f / 3.0f);
        EXPECT_FLOAT_EQ(std::fabs(three.offsets[2 * i + 1]), 1.0f / 3.0f);
        // All four samples are equally far from the axis, so normalisation alone fixes each weight
        // at 1/4, whatever the Gaussian's width.
        EXPECT_FLOAT_EQ(three.weights[i], 0.25f);
    }
    // Centre of the default grid: 1 / sum over the 81 inside points of
    // exp(-r^2 / (2 x 0.50016385)), evaluated in double.
    const LidarPulseFootprint ten = lidar_pulse::compile(10, false);
    double sum = 0.0;
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            const double u = 0.2 * j - 1.0, v = 0.2 * i - 1.0, r2 = u * u + v * v;
            // The slack keeps rim points such as (0.6, 0.8), whose squared radius may round to
            // just above 1; dropping them would change the sum.
            if (r2 <= 1.0001) sum += std::exp(-0.5 * r2 / 0.50016385);
        }
    const auto centre = std::max_element(ten.weights.begin(), ten.weights.end()) - ten.weights.begin();
    EXPECT_EQ(ten.offsets[2 * centre], 0.0f);
    EXPECT_EQ(ten.offsets[2 * centre + 1], 0.0f);
    EXPECT_NEAR(ten.weights[centre], 1.0 / sum, 1e-6);
    EXPECT_NEAR(ten.weights[centre], 0.0198, 5e-5);
}

TEST(LidarPulseFootprint, DirectModeAndNegativeSizesAreTheCentreSampleAndOtherBadSizesAreRefused) {
    // Direct mode takes the centre whatever the size, and so does a negative size.
    const struct {
        int n;
        bool direct;
    } centred[] = {{1, true},  {4, true},  {10, true},
                   {0, true},  {-3, true}, {tarn::lidar::kMaxLidarBeamSamplesPerDim + 1, true},
                   {-1, false}, {-3, false}};
    for (const auto& c : centred) {
        const LidarPulseFootprint f = lidar_pulse::compile(c.n, c.direct);
        EXPECT_EQ(f.offsets, (std::vector<float>{0.0f, 0.0f})) << c.n << " " << c.direct;
        EXPECT_EQ(f.weights, (std::vector<float>{1.0f})) << c.n << " " << c.direct;
    }
    // Zero is refused only outside direct mode, whereas -1 and -3 are accepted above, so a plain
    // "n <= 0" check would break one of the two.
    EXPECT_THROW(lidar_pulse::compile(0, false), std::invalid_argument);
    EXPECT_THROW(lidar_pulse::compile(tarn::lidar::kMaxLidarBeamSamplesPerDim + 1, false), std::overflow_error);
}

}  // namespace
