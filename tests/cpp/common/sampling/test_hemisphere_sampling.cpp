/*
 * Checks the cosine hemisphere mapping at worked points and over a small grid, then the scaling of
 * a vector to unit length.
 */
#include "common/sampling/hemisphere_sampling.h"

#include <gtest/gtest.h>

#include <cmath>

using tarn::float3;

namespace {

using tarn::sampling::normalize;
using tarn::sampling::sample_cosine_hemisphere;

TEST(HemisphereSampling, CosineSamplesAreUnitUpperDirectionsOverTheDisk) {
    // Radius 0 makes the turn irrelevant, so exact comparison holds.
    const float3 pole = sample_cosine_hemisphere(0.0f, 0.3f);
    EXPECT_EQ(pole.x, 0.0f);
    EXPECT_EQ(pole.y, 0.0f);
    EXPECT_EQ(pole.z, 1.0f);
    // u1 is the squared disk radius, u2 the turn: (0.25, 0.25) is radius 0.5 along +y.
    const float3 d = sample_cosine_hemisphere(0.25f, 0.25f);
    // A quarter turn in floats need not give a cosine of exactly 0, hence the tolerance.
    EXPECT_NEAR(d.x, 0.0f, 1e-7f);
    EXPECT_NEAR(d.y, 0.5f, 1e-7f);
    EXPECT_NEAR(d.z, std::sqrt(0.75f), 1e-7f);
    for (float u1 : {0.1f, 0.5f, 0.999f}) {
        for (float u2 : {0.0f, 0.4f, 0.9f}) {
            const float3 s = sample_cosine_hemisphere(u1, u2);
            EXPECT_NEAR(s.x * s.x + s.y * s.y + s.z * s.z, 1.0f, 1e-6f);
            EXPECT_GE(s.z, 0.0f);
        }
    }
}

TEST(HemisphereSampling, NormalizeScalesToUnitLengthWithoutAGuard) {
    // Length 5, giving 0.6 and -0.8.
    const float3 n = normalize(3.0f, 0.0f, -4.0f);
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, -0.8f);
    // Zero length yields a non-finite result, so callers must exclude it.
    EXPECT_FALSE(std::isfinite(normalize(0.0f, 0.0f, 0.0f).x));
}

}  // namespace
