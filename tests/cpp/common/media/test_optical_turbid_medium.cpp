/*
 * Checks the leaf projection tables, the extinction derived from them, the validation of turbid
 * media and the sampling of a free path through overlapping media. Most inputs pass through the
 * validator first, and its media then feed the extinction and sampling functions. Sampling is
 * checked against the statistics of the exponential law.
 */
#include "common/media/optical_turbid_medium.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/geometry/constants.h"
#include "common/media/leaf_angle_projection.h"

namespace {

using namespace tarn;

TEST(LeafAngleProjection, EndpointsAndNormalisationOfAllSixDistributions) {
    const float expected[6][2] = {{0.5f, 0.5f},       {0.8488f, 0.2702f}, {0.4244f, 0.5404f},
                                  {0.6791f, 0.4323f}, {0.5942f, 0.3783f}, {0.6366f, 0.4053f}};
    const auto& tables = optical_lad_projection_tables();
    for (int t = 0; t < 6; ++t) {
        EXPECT_NEAR(tables[t][0], expected[t][0], 5e-5) << t;
        EXPECT_NEAR(tables[t][90], expected[t][1], 5e-5) << t;
        // Every distribution projects on average half its area: int G(theta) sin(theta) dtheta = 1/2.
        double integral = 0.0;
        for (int k = 0; k < 90; ++k) {  // trapezoid on the 1-degree table
            const double a = k * tarn::kPiDouble / 180.0, b = (k + 1) * tarn::kPiDouble / 180.0;
            // Interval k spans k to k + 1 degrees, so the last one reads entry 90 and the table
            // needs 91 entries.
            integral += 0.5 * (tables[t][k] * std::sin(a) + tables[t][k + 1] * std::sin(b)) * (b - a);
        }
        EXPECT_NEAR(integral, 0.5, 2e-4) << t;
    }
}

TEST(TurbidExtinction, InterpolatesTheTableAndClampsTheCosine) {
    const auto media = validate_optical_turbid_media({2.0f}, {1}, {1}, {0.0f}, {}, 0).media;
    const auto& g = media[0].projection_g;
    EXPECT_FLOAT_EQ(turbid_medium_extinction(media[0], 1.0f), 2.0f * g[0]);
    // A cosine of -1.5 must act like 1: its sign is dropped and its size is limited to 1, which
    // selects the 0 degree entry.
    EXPECT_FLOAT_EQ(turbid_medium_extinction(media[0], -1.5f), 2.0f * g[0]);
    EXPECT_FLOAT_EQ(turbid_medium_extinction(media[0], 0.0f), 2.0f * g[90]);
    const float c = std::cos(30.5f * tarn::kPi / 180.0f);
    // 30.5 degrees is midway between two table entries, so linear interpolation gives their mean.
    EXPECT_NEAR(turbid_medium_extinction(media[0], c), 2.0f * 0.5f * (g[30] + g[31]), 1e-4);
}

TEST(TurbidMediaValidation, MapAssignsTheHighestMaterialAndRefusesBadIndices) {
    // Materials 0 and 2 both map to medium 0, which keeps the higher id, 2. Material 1 maps to no
    // medium (-1), and medium 1, named by no material, keeps -1.
    const auto v = validate_optical_turbid_media({1, 1}, {0, 0}, {1, 1}, {0, 0}, {0, -1, 0}, 3);
    EXPECT_EQ(v.media[0].material_id, 2);
    EXPECT_EQ(v.media[1].material_id, -1);
    // With two media the valid indices are 0 and 1, plus -1 for none; 2 and -2 are the nearest
    // values outside.
    for (int32_t bad : {2, -2}) {
        EXPECT_THROW(validate_optical_turbid_media({1, 1}, {0, 0}, {1, 1}, {0, 0}, {bad}, 1), std::invalid_argument);
    }
    EXPECT_NO_THROW(validate_optical_turbid_media({}, {}, {}, {}, {-1, -1}, 2));
}

// Beer-Lambert: free paths through a medium of extinction sigma are exponential
// with mean 1/sigma; 1e5 samples give a relative standard error of 0.3 %.
TEST(CombinedFreePath, MeanFreePathAndSelectionFrequencies) {
    auto media = validate_optical_turbid_media({0, 0}, {0, 0}, {1, 1}, {0, 0}, {}, 0).media;
    // The extinctions 1 and 3 add up to 4, so the mean path is 1/4 and the second medium is picked
    // with probability 3/4.
    make_homogeneous(media[0], 0, 0.0f, 1.0f, 0.0f);
    make_homogeneous(media[1], 0, 0.0f, 3.0f, 0.0f);
    const int32_t active[2] = {0, 1};
    // The fixed seed makes the sample sequence repeatable from run to run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int n = 100000;
    double sum = 0.0;
    int picked_second = 0;
    for (int i = 0; i < n; ++i) {
        const CombinedFreePath p = sample_combined_free_path(media.data(), 2, active, 2, {0, 0, 1}, u(rng), u(rng));
        sum += p.distance;
        picked_second += p.selected_slot == 1;
        ASSERT_EQ(p.sigma_total, 4.0f);
    }
    EXPECT_NEAR(sum / n, 0.25, 0.25 * 0.01);
    EXPECT_NEAR(picked_second / double(n), 0.75, 0.005);  // 3.5 standard errors
}

TEST(CombinedFreePath, OutOfRangeCountsAndMissingMedia) {
    const int32_t ids[9] = {};
    const auto none = sample_combined_free_path(nullptr, 0, ids, 9, {0, 0, 1}, 0.5f, 0.5f);
    EXPECT_EQ(none.selected_slot, -1);
    // This is the largest finite float, so a path without a selection stays finite rather than
    // infinite.
    EXPECT_EQ(none.distance, 3.4028235e38f);
    // Here the count is valid but id 0 points past an empty media table, so the slot adds no
    // extinction.
    const auto absent = sample_combined_free_path(nullptr, 0, ids, 1, {0, 0, 1}, 0.5f, 0.5f);
    EXPECT_EQ(absent.sigma_total, 0.0f);
    EXPECT_EQ(absent.medium_id, -1);
}

}  // namespace
