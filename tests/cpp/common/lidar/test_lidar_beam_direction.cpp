/*
 * Checks how lidar pulse directions are prepared and how sample rays are spread around them.
 * Pulses arrive as a flat array of x, y, z triples and leave as unit vectors; a beam sample then
 * tilts such a unit vector by a two-dimensional offset scaled with the tangent of the half angle.
 */
#include "common/lidar/lidar_beam_direction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using tarn::float3;

namespace {

using namespace tarn::lidar;

TEST(LidarBeamDirection, PulseDirectionsAreNormalisedOrRefused) {
    // The third pulse is tiny on purpose: 1e-30 squared underflows to zero in single precision,
    // yet the direction must still come out as (1, 0, 0).
    const float d[9] = {0, 0, -2, 3, 4, 0, 1e-30f, 0, 0};
    const std::vector<float> n = normalized_lidar_pulse_directions(d, 9, 3);
    EXPECT_EQ(n, (std::vector<float>{0, 0, -1, 0.6f, 0.8f, 0, 1, 0, 0}));
    // Three pulses need nine floats, so eight are refused.
    EXPECT_THROW(normalized_lidar_pulse_directions(d, 8, 3), std::invalid_argument);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float bad : {0.0f, nan, std::numeric_limits<float>::infinity()}) {
        const float one[3] = {bad, 0, 0};
        EXPECT_THROW(normalized_lidar_pulse_directions(one, 3, 1), std::invalid_argument) << bad;
    }
    EXPECT_TRUE(normalized_lidar_pulse_directions(nullptr, 0, 0).empty());
}

TEST(LidarBeamDirection, SamplesTiltByTheBeamAngleAboutThePulse) {
    const float3 dirs[] = {{0, 0, -1}, {0.6f, 0, -0.8f}, {0.48f, 0.6f, -0.64f}, {1, 0, 0}};
    const float t = std::tan(0.01f);
    for (const float3& d : dirs) {
        const float3 centre = lidar_beam_sample_direction(d, 0, 0, t);
        EXPECT_NEAR(centre.x, d.x, 1e-7);
        EXPECT_NEAR(centre.y, d.y, 1e-7);
        EXPECT_NEAR(centre.z, d.z, 1e-7);
        // Unit offsets tilt by the half angle; orthogonal offsets give orthogonal tilts.
        const float3 a = lidar_beam_sample_direction(d, 1, 0, t), b = lidar_beam_sample_direction(d, 0, 1, t);
        const auto dot = [](float3 p, float3 q) { return double(p.x) * q.x + double(p.y) * q.y + double(p.z) * q.z; };
        EXPECT_NEAR(dot(a, a), 1.0, 1e-6);
        // Rounding can push the cosine just above 1, where acos gives NaN, hence the clamp.
        EXPECT_NEAR(std::acos(std::min(1.0, dot(a, d))), 0.01, 1e-4);
        EXPECT_NEAR(std::acos(std::min(1.0, dot(b, d))), 0.01, 1e-4);
        const float3 ta{a.x - d.x, a.y - d.y, a.z - d.z}, tb{b.x - d.x, b.y - d.y, b.z - d.z};
        // Both differences share a part along d of cos(0.01) - 1, about -5e-5, whose square of
        // 2.5e-9 stays within the tolerance.
        EXPECT_NEAR(dot(ta, tb), 0.0, 1e-8);
    }
}

}  // namespace
