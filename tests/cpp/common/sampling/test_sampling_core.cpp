#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/cone_sensor_sampling.h"
#include "common/sampling/frame.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/sampling/medium_lead_in.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/periodic_tiling.h"
#include "common/sampling/ray_offset.h"
#include "common/surfaces/direct_light_acceptance.h"

namespace {

using namespace tarn;

TEST(Pcg32, PublishedSeedingAndFloatRange) {
    RNG rng;
    rng.seed(0, 1);
    EXPECT_EQ(rng.inc, 3u);
    EXPECT_EQ(rng.state, 3u * RNG::kMultiplier + 3u);
    // The reference PCG32 demo stream (seed 42, sequence 54) starts with these outputs.
    rng.seed(42, 54);
    const uint32_t expected[6] = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};
    for (uint32_t e : expected) EXPECT_EQ(rng.next_u32(), e);
    EXPECT_EQ(static_cast<float>(4294967168u) * 2.3283064e-10f, 1.0f);
    const RNG p = pixel_stream(5, 2);
    EXPECT_EQ(p.inc, 15838u * 2u + 3u);
}

TEST(Frame, RoundTripsAndIsOrthonormal) {
    for (const float3 n : {float3{0, 0, 1}, float3{1, 0, 0}, sampling::normalize(0.3f, -0.5f, 0.8f)}) {
        const Frame f = Frame::about(n);
        EXPECT_NEAR(dot(f.first, f.second), 0.0f, 1e-6);
        EXPECT_NEAR(dot(f.first, f.normal), 0.0f, 1e-6);
        const float3 v{0.2f, -0.7f, 0.4f};
        const float3 back = f.to_local(f.to_world(v));
        EXPECT_NEAR(back.x, v.x, 1e-6);
        EXPECT_NEAR(back.z, v.z, 1e-6);
    }
}

// The origin moves along the normal only, past its error bound on the side
// the new ray leaves by, however small the bound.
TEST(RayOffset, MovesPastTheErrorBoundAlongTheNormal) {
    const float3 up = offset_ray_origin({0.01f, 1.0f, -1.0f}, 1e-3f, {0, 0, 1}, {0, 0, 1});
    EXPECT_EQ(up.x, 0.01f);
    EXPECT_EQ(up.y, 1.0f);
    EXPECT_GT(up.z, -1.0f + 1e-3f);
    EXPECT_LT(up.z, -1.0f + 1.001e-3f);
    const float3 down = offset_ray_origin({0.01f, 1.0f, -1.0f}, 1e-3f, {0, 0, 1}, {0, 0, -1});
    EXPECT_LT(down.z, -1.0f - 1e-3f);
    EXPECT_GT(down.z, -1.0f - 1.001e-3f);
    EXPECT_EQ(offset_ray_origin({0, 0, 0}, 1e-30f, {0, 0, 1}, {0.3f, 0, 0.1f}).z, std::nextafter(1e-30f, 1.0f));
    EXPECT_EQ(offset_ray_origin({0, 0, -1e-30f}, 1e-30f, {0, 0, 1}, {0, 0, 1}).z,
              std::numeric_limits<float>::denorm_min());
}

// A walk leaving a surface into media looks from the point off it, and
// counts the media from the surface's plane: 10 km up, a ground's step off is
// a centimetre of leaves. A grazing walk goes back no more than 8 steps.
TEST(RayOffset, AWalkIntoMediaCountsFromTheSurfacesPlane) {
    const float3 p{0.3f, 1.0f, 10000.0f}, n{0, 0, 1};
    for (const float zenith : {0.0f, 1.0471976f, 1.5f}) {
        const float3 d{std::sin(zenith), 0.0f, std::cos(zenith)};
        const float3 off = offset_ray_origin(p, 1e-2f, n, d);
        const float back = medium_lead_in(p, off, -1.0f * n, d);  // either side of the normal
        const float3 plane = off - back * d;
        if (d.z >= 1.0f / kMaxLeadIn) EXPECT_NEAR(plane.z, p.z, 1e-3f) << "the walk counts from the plane";
        else EXPECT_NEAR(back, kMaxLeadIn * (off.z - p.z), 1e-3f) << "a grazing walk goes back 8 steps";
    }
    EXPECT_EQ(medium_lead_in(p, p, n, n), 0.0f) << "no step, no lead-in";
    EXPECT_EQ(medium_lead_in(p, p - 1e-2f * n, n, n), 0.0f) << "a point on the far side has none either";
}

TEST(PeriodicTiling, TileExitsAndWrap) {
    const TileExit along_x = periodic_tile_exit({0, 5, 0}, {1, 0, 0}, 10, 10);
    EXPECT_FLOAT_EQ(along_x.t, 10.0f);
    EXPECT_EQ(along_x.axis, 0);
    EXPECT_EQ(periodic_tile_exit({5, 5, 0}, {0, 0, 1}, 10, 10).axis, -1);
    EXPECT_EQ(periodic_tile_exit({5, 5, 0}, {1, 0, 0}, 0, 10).axis, -1);
    const TileExit y = periodic_tile_exit({5, 8, 0}, sampling::normalize(0.1f, 1.0f, 0.0f), 10, 10);
    EXPECT_EQ(y.axis, 1);
    const TileExit tie = periodic_tile_exit({5, 5, 0}, {1, 1, 0}, 10, 10);  // both walls at t = 5: x wins
    EXPECT_EQ(tie.axis, 0);
    EXPECT_FLOAT_EQ(tie.t, 5.0f);
    // The wall a ray heads out through ends it from distance 0 on, nearer than a ray's minimum distance; a
    // point on a border heading back in stays in the tile.
    struct Row {
        float3 p, d;
        float t;
        int axis;
    };
    const Row rows[] = {
        {{10 - 4e-5f, 5, 0}, {1, 0, 0}, 4e-5f, 0},  {{4e-5f, 5, 0}, {-1, 0, 0}, 4e-5f, 0},
        {{5, 10 - 4e-5f, 0}, {0, 1, 0}, 4e-5f, 1},  {{5, 4e-5f, 0}, {0, -1, 0}, 4e-5f, 1},
        {{10, 5, 0}, {1, 0, 0}, 0.0f, 0},           {{0, 5, 0}, {1, 0, 0}, 10.0f, 0},
        {{10, 5, 0}, {-1, 0, 0}, 10.0f, 0},
    };
    for (const Row& r : rows) {
        const TileExit e = periodic_tile_exit(r.p, r.d, 10, 10);
        EXPECT_EQ(e.axis, r.axis) << r.p.x << " " << r.p.y;
        EXPECT_NEAR(e.t, r.t, 1e-6f) << r.p.x << " " << r.p.y;
    }
    float3 p{5, 8, 1};
    wrap_periodic_position(p, {0, 1, 0}, 1, 2.0f, 10, 10);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
}

TEST(DirectLightAcceptance, TransmittersTakeBothSides) {
    MaterialData m;
    m.type = MaterialType::RegisteredSurface;
    m.surface_model_id = kSurfaceDiffuseTransmitterId;
    EXPECT_TRUE(registered_surface_accepts_direct_light(m, -0.3f));
    m.surface_model_id = kSurfaceLambertianId;
    EXPECT_FALSE(registered_surface_accepts_direct_light(m, -0.3f));
    EXPECT_FALSE(registered_surface_accepts_direct_light(m, NAN));
    m.type = MaterialType::Lambertian;
    EXPECT_FALSE(registered_surface_accepts_direct_light(m, 0.5f));
}

TEST(ConeSensorSampling, OtherSensorsKeepTheDirectionButAdvanceTheStream) {
    backend::SensorData sensor;
    sensor.type = 0;
    RNG a, b;
    a.seed(1, 1);
    b.seed(1, 1);
    float3 d{0, 0, -1};
    EXPECT_EQ(sample_cone_sensor_direction(sensor, {0, 0, 1}, a, d), 1.0f);
    EXPECT_EQ(d.z, -1.0f);
    for (int k = 0; k < 3; ++k) b.next_u32();
    EXPECT_EQ(a.state, b.state);
}

// cos / pdf is an unbiased estimate of the cone's projected solid angle
// pi sin^2(h); mixing in the solar disk must keep that expectation. 2e5
// samples put the standard error well below the 1 % tolerance.
TEST(ConeSensorSampling, WeightsAreUnbiasedWithAndWithoutTheSunInTheCone) {
    backend::SensorData sensor;
    sensor.type = 6;
    sensor.fov = 0.4f;
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // looks along -z
    std::memcpy(sensor.camera_to_world, m, sizeof m);
    const float3 sun_outside = sampling::normalize(1, 0, 1);
    const float3 sun_inside{0, 0, -1};
    for (const float3 sun : {sun_outside, sun_inside}) {
        RNG rng;
        rng.seed(3, 7);
        double sum = 0.0;
        const int n = 200000;
        for (int i = 0; i < n; ++i) {
            float3 d{};
            sum += sample_cone_sensor_direction(sensor, sun, rng, d);
        }
        // E[cos/pdf] = integral of cos over the cone = pi sin^2(h).
        const double expected = tarn::kPiDouble * std::pow(std::sin(0.2), 2);
        EXPECT_NEAR(sum / n, expected, 0.01 * expected);
    }
}

}  // namespace
