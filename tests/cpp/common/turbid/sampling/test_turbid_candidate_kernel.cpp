/*
 * Pins the numbers that candidate generation starts from. The first test fixes scrambled Sobol
 * values for one stream key, so a change in scrambling or in dimension order shows up at once. The
 * second feeds random 32-bit targets to the leaf angle inverse and puts the resulting angle back
 * through the closed-form distribution, which must return the target as a fraction.
 */
#include "common/turbid/sampling/turbid_candidate_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/geometry/constants.h"

namespace {

using namespace tarn::turbid::sampling_detail;

TEST(TurbidCandidateKernel, ScrambledSobolValuesOfAStream) {
    const uint32_t key = 0x7a008676u;
    // The columns of expected follow this list, so the last one belongs to dimension 5, not 4.
    const int dimensions[5] = {0, 1, 2, 3, 5};
    const float expected[2][5] = {{0.0205048f, 0.6915302f, 0.6267014f, 0.8011675f, 0.3144169f},
                                  {0.7078547f, 0.2185173f, 0.3585798f, 0.4359998f, 0.5523488f}};
    for (uint32_t index = 0; index < 2; ++index) {
        for (int d = 0; d < 5; ++d) {
            EXPECT_NEAR(unit_float(scrambled_sobol(index, key, dimensions[d])), expected[index][d], 1e-7)
                << "candidate " << index << " dimension " << dimensions[d];
        }
    }
}

// The de Wit distribution functions on [0, pi/2], as fractions.
double analytic_distribution(uint8_t distribution, double theta) {
    const double pi = tarn::kPiDouble;
    switch (distribution) {
        case kPlanophile: return (2 / pi) * (theta + std::sin(2 * theta) / 2);
        case kErectophile: return (2 / pi) * (theta - std::sin(2 * theta) / 2);
        case kPlagiophile: return (2 / pi) * (theta - std::sin(4 * theta) / 4);
        default: return (2 / pi) * (theta + std::sin(4 * theta) / 4);  // extremophile
    }
}

TEST(TurbidCandidateKernel, DeWitInverseMatchesTheAnalyticDistributions) {
    std::mt19937 rng(3);
    for (const uint8_t distribution : {kPlanophile, kErectophile, kPlagiophile, kExtremophile}) {
        for (int i = 0; i < 2000; ++i) {
            const uint32_t target = rng();
            const float theta = de_wit_inverse(distribution, target);
            // A target of 2^31 stands for the fraction 0.5. Comparing fractions instead of angles
            // keeps the limit meaningful where a distribution is flat and a tiny change in
            // fraction moves the angle a lot.
            EXPECT_NEAR(analytic_distribution(distribution, theta), target * 0x1p-32, 1e-6)
                << int(distribution) << " target " << target;
        }
    }
}

}  // namespace
