#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "common/geometry/differential_footprint.h"
#include "common/geometry/shading_frame.h"
#include "common/geometry/vector_math.h"

using tarn::float3;
using tarn::dot;
using tarn::cross;
using tarn::length;
using tarn::normalized;

namespace {

using tarn::coordinate_system;
using tarn::project_differential_to_surface;

TEST(ShadingFrame, RightHandedOrthonormalAroundAnyUnitNormal) {
    std::mt19937 rng(7);
    std::normal_distribution<float> g;
    std::vector<float3> normals = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}, {0.6f, 0.8f, 0}};
    for (int i = 0; i < 200; ++i) normals.push_back(normalized(float3{g(rng), g(rng), g(rng)}));
    for (const float3& n : normals) {
        float3 s, t;
        coordinate_system(n, s, t);
        // Single-precision products of unit vectors: a few ulps.
        EXPECT_NEAR(length(s), 1.0f, 1e-6f);
        EXPECT_NEAR(length(t), 1.0f, 1e-6f);
        EXPECT_NEAR(dot(s, t), 0.0f, 1e-6f);
        EXPECT_NEAR(dot(s, n), 0.0f, 1e-6f);
        EXPECT_NEAR(dot(t, n), 0.0f, 1e-6f);
        const float3 c = cross(s, t);  // right-handed: s x t = n
        EXPECT_NEAR(c.x, n.x, 1e-6f);
        EXPECT_NEAR(c.y, n.y, 1e-6f);
        EXPECT_NEAR(c.z, n.z, 1e-6f);
    }
}

TEST(DifferentialFootprint, OffsetRaysLandOnTheTangentPlane) {
    float3 out;
    // A ray down the z axis from (1, 2, 5) meets the plane z = 1 at (1, 2, 1).
    ASSERT_TRUE(project_differential_to_surface({1, 2, 5}, {0, 0, -1}, {0, 0, 1}, {0, 0, 1}, out));
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_FLOAT_EQ(out.y, 2.0f);
    EXPECT_FLOAT_EQ(out.z, 1.0f);
    // Oblique: from the origin along (1, 0, 1) to the plane x + z = 2 through (1, 0, 1).
    ASSERT_TRUE(project_differential_to_surface({0, 0, 0}, {1, 0, 1}, {1, 0, 1}, {0.70710678f, 0, 0.70710678f}, out));
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
    // Parallel to the plane: refused, and the point comes back unchanged.
    EXPECT_FALSE(project_differential_to_surface({0, 0, 5}, {1, 0, 0}, {3, 4, 1}, {0, 0, 1}, out));
    EXPECT_EQ(out.x, 3.0f);
    EXPECT_EQ(out.y, 4.0f);
    EXPECT_EQ(out.z, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(project_differential_to_surface({nan, 0, 5}, {0, 0, -1}, {0, 0, 1}, {0, 0, 1}, out));
    EXPECT_FALSE(tarn::footprint_finite({0, std::numeric_limits<float>::infinity(), 0}));
}

}  // namespace
