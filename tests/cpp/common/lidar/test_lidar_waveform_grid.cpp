/*
 * Tests the range bins of a full-waveform simulation and the routines that fill them with echoes.
 * A grid is compiled from a range window and bin width; ray segments through media add extinction
 * and backscatter to the bins whose centres they cover. Volume echoes are then computed from those
 * two arrays, attenuated over the way out and back, while surface echoes look up a single bin. The
 * last test covers the intensity of a direct hit and the leaf backscatter ratios.
 */
#include "common/lidar/lidar_waveform_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/lidar/lidar_echo_accumulation.h"

namespace {

using namespace tarn::lidar;

TEST(LidarWaveformGrid, BinCountAndRefusals) {
    // The count is the whole number of bins in the window plus one: 100 / 0.15 = 666.67 gives 667,
    // and a window of exactly 4 bins gives 5, so the far bound still has a bin.
    EXPECT_EQ(compile_lidar_waveform_grid(0.0f, 100.0f, 0.15f, 1).num_bins, 667);
    EXPECT_EQ(compile_lidar_waveform_grid(-1.0f, 1.0f, 0.5f, 3).num_bins, 5);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float min_range, max_range, resolution;
        int wavelengths;
    } bad[] = {{nan, 100, 0.15f, 1}, {0, inf, 0.15f, 1}, {0, 100, 0, 1},    {0, 100, -0.15f, 1},
               {0, 100, nan, 1},     {5, 5, 0.15f, 1},   {6, 5, 0.15f, 1}, {0, 100, 0.15f, 0}};
    for (const auto& b : bad)
        EXPECT_THROW(compile_lidar_waveform_grid(b.min_range, b.max_range, b.resolution, b.wavelengths),
                     std::invalid_argument);
    EXPECT_THROW(compile_lidar_waveform_grid(0.0f, 1e6f, 1e-4f, 1), std::overflow_error);
    // Both bounds are finite floats, but their difference of 6e38 is not, so the span itself must
    // be checked.
    EXPECT_THROW(compile_lidar_waveform_grid(-3e38f, 3e38f, 1.0f, 1), std::overflow_error);

    const LidarWaveformGrid g = compile_lidar_waveform_grid(0.0f, 100.0f, 0.15f, 4);
    EXPECT_EQ(lidar_waveform_length(g, 10), 10 * 667 * 4);
    // 1000000 x 667 x 4 is about 2.67e9, beyond a signed 32-bit length.
    EXPECT_THROW(lidar_waveform_length(g, 1000000), std::overflow_error);
    EXPECT_THROW(lidar_waveform_length(g, -1), std::invalid_argument);
}

TEST(LidarEchoAccumulation, SegmentsCoverTheBinsWhoseCentresTheyContain) {
    const LidarWaveformGrid g = compile_lidar_waveform_grid(1.0f, 3.0f, 0.25f, 1);  // 9 bins, centres 1.125 + k / 4
    const struct {
        float a, b;
        // The start is inclusive and the end exclusive: from 1.125 to 1.375 holds bin 0 but not
        // bin 1, whose centre is 1.375. Spans are clipped to the grid, so 2.9 to 9 ends at bin 8,
        // and an empty one has last below first.
        int first, last;
    } cases[] = {{1.0f, 3.0f, 0, 7},  {1.125f, 1.375f, 0, 0}, {1.13f, 1.375f, 1, 0},
                 {1.9f, 2.4f, 4, 5},  {2.9f, 9.0f, 8, 8},      {-5.0f, 0.5f, 0, -1}};
    for (const auto& c : cases) {
        const LidarBinSpan s = lidar_bins_with_centres_in(g, c.a, c.b);
        if (c.last < c.first) {
            EXPECT_LT(s.last, s.first) << c.a;
        } else {
            EXPECT_EQ(s.first, c.first) << c.a;
            EXPECT_EQ(s.last, c.last) << c.a;
        }
    }

    // Two media, one without extinction; medium 0 twice (two overlapping instances).
    const LidarWaveformGrid g2 = compile_lidar_waveform_grid(0.0f, 2.0f, 0.5f, 2);  // 5 bins
    const float sigma[2] = {0.5f, 0.0f};
    const float beta[4] = {0.1f, 0.2f, 7.0f, 7.0f};
    const int32_t active[3] = {0, 1, 0};
    float e[5] = {}, bk[10] = {};
    // Centres 0.75 and 1.25 lie in the segment, so bins 1 and 2 are filled. Medium 0 counts twice,
    // 0.5 + 0.5 = 1. Medium 1 has no extinction, so its backscatter of 7 must not show up.
    accumulate_lidar_medium_segment(g2, 0.5f, 1.6f, active, 3, sigma, beta, 2, e, bk);
    const float expected_e[5] = {0, 1.0f, 1.0f, 0, 0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(e[k], expected_e[k]) << k;
        // Backscatter is added unscaled by extinction, 0.1 twice; expected_e serves here only as a
        // 0 or 1 mask.
        EXPECT_FLOAT_EQ(bk[2 * k], 2 * expected_e[k] * 0.1f) << k;
        EXPECT_FLOAT_EQ(bk[2 * k + 1], 2 * expected_e[k] * 0.2f) << k;
    }
    accumulate_lidar_medium_segment(g2, 1.6f, 0.5f, active, 3, sigma, beta, 2, e, bk);  // reversed: nothing
    EXPECT_FLOAT_EQ(e[1], 1.0f);
}

TEST(LidarEchoAccumulation, SurfaceEchoBinWithinTheWindow) {
    const LidarWaveformGrid g = compile_lidar_waveform_grid(1.0f, 2.0f, 0.25f, 1);  // 5 bins
    EXPECT_EQ(lidar_surface_echo_bin(g, 1.0f), 0);
    EXPECT_EQ(lidar_surface_echo_bin(g, 1.3f), 1);
    EXPECT_EQ(lidar_surface_echo_bin(g, 2.0f), 4);  // both bounds are inclusive
    EXPECT_EQ(lidar_surface_echo_bin(g, 0.99f), -1);
    EXPECT_EQ(lidar_surface_echo_bin(g, 2.01f), -1);
    // NaN fails every ordered comparison, so the range test must be written to reject it rather
    // than let it reach a conversion to an integer.
    EXPECT_EQ(lidar_surface_echo_bin(g, std::numeric_limits<float>::quiet_NaN()), -1);
    const LidarWaveformGrid short_window = compile_lidar_waveform_grid(0.0f, 1.1f, 0.5f, 1);  // 3 bins up to 1.5
    EXPECT_EQ(lidar_surface_echo_bin(short_window, 1.1f), 2);
}

TEST(LidarEchoAccumulation, EchoesAreAttenuatedOutAndBack) {
    // A slab of extinction 0.4 / m over bins 2..5 of width 0.5 m.
    const LidarWaveformGrid g = compile_lidar_waveform_grid(10.0f, 14.0f, 0.5f, 2);  // 9 bins
    float e[9] = {0, 0, 0.4f, 0.4f, 0.4f, 0.4f, 0, 0, 0};
    // The far side of the slab: the whole slab, twice.
    EXPECT_NEAR(lidar_round_trip_transmittance(e, 7, 0.5f), std::exp(-2 * 0.4 * 2.0), 1e-6);
    // Halfway into bin 3: one and a half bins of the slab, twice.
    EXPECT_NEAR(lidar_round_trip_transmittance(e, 3, 0.5f), std::exp(-2 * 0.4 * 0.75), 1e-6);
    EXPECT_EQ(lidar_round_trip_transmittance(e, 1, 0.5f), 1.0f);

    float bk[18] = {};
    for (int k = 2; k <= 5; ++k) {
        bk[2 * k] = 0.01f;
        bk[2 * k + 1] = 0.02f;
    }
    // Volume echoes depend on both arrays, so this bin must stay at zero in the loop below.
    bk[2 * 7] = 5.0f;  // backscatter without extinction adds nothing
    float w[18] = {};
    // Shows that echoes are added to what the waveform already holds; a cleared buffer would lose
    // this value.
    w[0] = 1.0f;
    add_lidar_volume_echoes(g, e, bk, 0.5f, 2.0f, 0.1f, w);
    EXPECT_EQ(w[0], 1.0f);
    for (int k = 0; k < 9; ++k) {
        if (k < 2 || k > 5) {
            EXPECT_EQ(w[2 * k + 1], 0.0f) << k;
            if (k > 0) {
                EXPECT_EQ(w[2 * k], 0.0f) << k;
            }
            continue;
        }
        // Attenuation is taken to the bin centre: for bin 2, r = 11.25 and the depth is 0.4 x 0.5
        // x 0.5 = 0.1, so the echo is scaled by exp(-0.2) / 126.5625.
        const double r = 10.0 + (k + 0.5) * 0.5, depth = 0.4 * 0.5 * (k - 2 + 0.5);
        const double y = 0.5 * 2.0 * 0.1 * 0.5 * std::exp(-2 * depth) / (r * r);
        EXPECT_NEAR(w[2 * k], 0.01 * y, 1e-6 * 0.01 * y) << k;
        EXPECT_NEAR(w[2 * k + 1], 0.02 * y, 1e-6 * 0.02 * y) << k;
    }
}

TEST(LidarEchoAccumulation, IntensityAndLeafBackscatterRatio) {
    // rho / pi x cos x energy x area / r^2: the head-on example.
    EXPECT_NEAR(lidar_direct_intensity(0.5f, 1.0f, 1.0f, 0.1f, 10.0f), 1.5915e-4, 1e-8);
    // A negative or NaN cosine gives zero, not a negative or NaN intensity that would spread into
    // later sums.
    EXPECT_EQ(lidar_direct_intensity(0.5f, -1.0f, 1.0f, 0.1f, 10.0f), 0.0f);
    EXPECT_EQ(lidar_direct_intensity(0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.1f, 10.0f), 0.0f);
    const struct {
        int type;
        // The two columns are for a cosine of -1 and of 0. Type 0 does not depend on the angle,
        // and types 3, 4 and 5 share the same values.
        float at_zenith, at_horizon;
    } cases[] = {{0, 1 / 3.0f, 1 / 3.0f}, {1, 0.75f, 0.125f}, {2, 0.25f, 0.375f},
                 {3, 0.5f, 0.25f},        {4, 0.5f, 0.25f},   {5, 0.5f, 0.25f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(lidar_leaf_backscatter_ratio(c.type, -1.0f), c.at_zenith) << c.type;
        EXPECT_FLOAT_EQ(lidar_leaf_backscatter_ratio(c.type, 0.0f), c.at_horizon) << c.type;
    }
    // An unknown type yields NaN rather than a plausible ratio, so the mistake stays visible in
    // the results.
    EXPECT_TRUE(std::isnan(lidar_leaf_backscatter_ratio(6, 1.0f)));
}

}  // namespace
