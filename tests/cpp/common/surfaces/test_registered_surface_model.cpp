/*
 * Compares the surface reflection functions with values worked out independently of them. Fixed
 * inputs come first, for the evaluator and then for the water Fresnel, masking and wind helpers,
 * followed by the step that copies closure values into the four parameter slots. The last two
 * tests check properties over many directions: the same result when the two directions are
 * swapped, and an integrated albedo equal to the reflectance.
 */
#include "common/surfaces/registered_surface_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/geometry/constants.h"
#include "common/surfaces/registered_surface_parameters.h"
#include "common/surfaces/water_surface_optics.h"
#include "surface_test_support.h"

using tarn::float2;
using tarn::float3;

namespace {

using namespace surface_test;
using tarn::surface::water_fresnel_unpolarized;
using tarn::surface::water_smith_G1;
using tarn::surface::registered_surface_evaluate;

TEST(RegisteredSurfaceEvaluate, ValuesAtKnownInputs) {
    const float3 up{0.0f, 0.0f, 1.0f};
    const float3 tilted{0.6f, 0.0f, 0.8f};
    const float3 below{0.0f, 0.6f, -0.8f};
    const float3 horizon{1.0f, 0.0f, 0.0f};
    const float mu = 0.25f;
    const float3 low{std::sqrt(1.0f - mu * mu), 0.0f, mu};
    // Water at normal incidence: h = n, Fresnel F0, Gaussian peak 1 / (2 pi su sc), no masking.
    const float peak = 1.0f / (2.0f * tarn::kPi * std::sqrt(0.04f * 0.01f));
    struct Case {
        const char* name;
        RegisteredSurfaceAdapter model;
        tarn::transport::SurfaceEvaluationContext c;
        float expected;
    };
    // Two rows traced. RPV Minnaert: k - 1 = 0.5 and both cosines are 0.25, so (0.25 x 0.25)^0.5 =
    // 0.25, which is mu. Water at normal incidence: the peak is 1 / (2 pi x 0.02) = 7.958, so the
    // glint is 0.0211118 x 7.958 / 4 = 0.042, added to the diffuse 0.1 / pi = 0.032. The 4 is the
    // usual 4 cos cos denominator with both cosines 1.
    const Case cases[] = {
        {"lambertian 0.5", kLambertian, context(0.5f, 0, 0, 0, up, tilted), 0.159155f},
        {"lambertian wi on the horizon", kLambertian, context(0.5f, 0, 0, 0, up, horizon), 0.0f},
        {"lambertian wo on the horizon", kLambertian, context(0.5f, 0, 0, 0, horizon, up), 0.0f},
        {"transmitter front lobe", kTransmitter, context(0.4f, 0.2f, 0.3f, 0, up, tilted), 0.4f * kInvPi},
        {"transmitter back lobe", kTransmitter, context(0.4f, 0.2f, 0.3f, 0, up, tilted, true), 0.2f * kInvPi},
        {"transmitter transmitted lobe", kTransmitter, context(0.4f, 0.2f, 0.3f, 0, up, below), 0.3f * kInvPi},
        {"transmitter wo below", kTransmitter, context(0.4f, 0.2f, 0.3f, 0, below, up), 0.0f},
        {"rpv lambertian-equivalent is rho0 / pi", kRpv, context(0.3f, 1, 0, 1, tilted, low), 0.3f * kInvPi},
        {"rpv hot spot doubles at G = 0", kRpv, context(0.3f, 1, 0, 0, tilted, tilted), 2.0f * 0.3f * kInvPi},
        {"rpv Minnaert term (mu mu)^(k-1)", kRpv, context(0.3f, 1.5f, 0, 1, low, low), 0.3f * mu * kInvPi},
        {"rpv forward phase (1-T^2)/r^1.5", kRpv, context(0.3f, 1, 0.2f, 1, up, up),
         0.3f * 0.96f / (1.44f * 1.2f) * kInvPi},
        {"rpv wi below", kRpv, context(0.3f, 1, 0, 1, up, below), 0.0f},
        {"water back face", kWater, context(0.1f, 1.34f, 0.04f, 0.01f, up, up, true), 0.0f},
        {"water zero slope variances", kWater, context(0.1f, 1.34f, 0, 0, tilted, {-0.6f, 0, 0.8f}), 0.1f * kInvPi},
        {"water normal incidence", kWater, context(0.1f, 1.34f, 0.04f, 0.01f, up, up),
         0.1f * kInvPi + 0.0211118f * peak / 4.0f},
        {"water negative diffuse clamps to 0", kWater, context(-0.1f, 1.34f, 0, 0, up, up), 0.0f},
    };
    for (const Case& k : cases) {
        // The tolerance is absolute up to an expected value of 1 and relative above it.
        EXPECT_NEAR(registered_surface_evaluate(k.model, k.c), k.expected, 2e-6f * std::max(1.0f, k.expected))
            << k.name;
    }

    // These directions give 0.159 in the first row, so the zero comes from the valid flag alone.
    auto invalid = context(0.5f, 0, 0, 0, up, tilted);
    invalid.valid = false;
    EXPECT_EQ(registered_surface_evaluate(kLambertian, invalid), 0.0f);
    EXPECT_EQ(registered_surface_evaluate(RegisteredSurfaceAdapter{0x12345678u}, context(0.5f, 0, 0, 0, up, up)), 0.0f);
}

TEST(WaterFresnel, SmoothInterfaceValues) {
    // At normal incidence the value is ((1.34 - 1) / (1.34 + 1))^2 = 0.0211118.
    EXPECT_NEAR(water_fresnel_unpolarized(1.0f, 1.34f), 0.0211118f, 1e-6f);
    EXPECT_NEAR(water_fresnel_unpolarized(-1.0f, 1.34f), 0.0211118f, 1e-6f);  // sign ignored
    EXPECT_NEAR(water_fresnel_unpolarized(0.5f, 1.34f), 0.061005f, 1e-6f);
    EXPECT_FLOAT_EQ(water_fresnel_unpolarized(0.0f, 1.34f), 1.0f);
    // An index below 1.000001 is raised to it: a practically invisible interface.
    EXPECT_EQ(water_fresnel_unpolarized(0.7f, 0.5f), water_fresnel_unpolarized(0.7f, 1.000001f));
    // Taken literally, an index of 0.5 would give a squared refracted sine of (1 - 0.49) / 0.25 =
    // 2.04, which means total reflection. A result near 0 shows that the raised index is used.
    EXPECT_LT(water_fresnel_unpolarized(0.7f, 0.5f), 1e-10f);
}

TEST(WaterSmithG1, MaskingOfTheGaussianSlopes) {
    const float2 wind{1.0f, 0.0f};
    // Straight up, tan theta is 0 and a has no finite value; the result must still be exactly 1.
    EXPECT_EQ(water_smith_G1({0, 0, 1}, 0.04f, 0.02f, wind), 1.0f);
    EXPECT_EQ(water_smith_G1({0.6f, 0, -0.8f}, 0.04f, 0.02f, wind), 0.0f);
    // a = 1 / (sigma tan theta) >= 1.6: unmasked.
    EXPECT_EQ(water_smith_G1({0.1f, 0, 0.995f}, 0.04f, 0.02f, wind), 1.0f);
    // tan theta = 1 with sigma = 1 gives a = 1 along the wind; across it sigma = 0.2 and a = 5.
    const float d = std::sqrt(0.5f);
    const float at_one = (3.535f + 2.181f) / (1.0f + 2.276f + 2.577f);
    // The wind (0, 2) is not a unit vector: only its direction may count. It makes y the upwind
    // axis, where sigma^2 = 2 x 0.5 = 1, and x the crosswind axis, where sigma^2 = 2 x 0.02 =
    // 0.04.
    EXPECT_NEAR(water_smith_G1({0, d, d}, 0.5f, 0.02f, {0.0f, 2.0f}), at_one, 1e-6f);
    EXPECT_EQ(water_smith_G1({d, 0, d}, 0.5f, 0.02f, {0.0f, 2.0f}), 1.0f);
    // A degenerate wind falls back to the x axis.
    EXPECT_NEAR(water_smith_G1({d, 0, d}, 0.5f, 0.02f, {0.0f, 0.0f}), at_one, 1e-6f);
    // Only the angle psi between the direction's azimuth and the wind counts:
    // sigma^2 = 2 (var_up cos^2 psi + var_cross sin^2 psi), whatever the frame.
    const float var_up = 0.3f, var_cross = 0.05f, theta = 1.2f;
    // With these values sigma is at least sqrt(0.1) = 0.316 and tan 1.2 is 2.57, so a stays below
    // 1.23 and each psi takes the masked formula. At psi = 0, a is about 0.50 and the result about
    // 0.83.
    for (const float psi : {0.0f, 0.5f, 1.0f, 2.0f, 3.0f}) {
        const float sigma = std::sqrt(2.0f * (var_up * std::cos(psi) * std::cos(psi) +
                                              var_cross * std::sin(psi) * std::sin(psi)));
        const float a = 1.0f / (sigma * std::tan(theta));
        const float expected = a >= 1.6f ? 1.0f : (3.535f * a + 2.181f * a * a) / (1 + 2.276f * a + 2.577f * a * a);
        for (const float wind_azimuth : {0.0f, 0.7f, 2.5f, -1.9f}) {
            const float3 dir = direction(theta, wind_azimuth + psi);
            const float2 wind{3.0f * std::cos(wind_azimuth), 3.0f * std::sin(wind_azimuth)};
            EXPECT_NEAR(water_smith_G1(dir, var_up, var_cross, wind), expected, 1e-5f) << psi << " " << wind_azimuth;
        }
    }
}

TEST(WaterWindTangentDirection, ExpressesTheWindInTheTangentFrame) {
    // Frame of an upward normal: s = +x, t = +y. Azimuth 0 blows along -y, 90 along +x.
    const float3 s{1, 0, 0}, t{0, 1, 0};
    const float2 north = tarn::surface::water_wind_tangent_direction(0.0f, s, t);
    // Compared with a tolerance because the sine or cosine of a converted angle need not be
    // exactly 0 in float.
    EXPECT_NEAR(north.x, 0.0f, 1e-7f);
    EXPECT_NEAR(north.y, -1.0f, 1e-7f);
    const float2 east = tarn::surface::water_wind_tangent_direction(90.0f, s, t);
    EXPECT_NEAR(east.x, 1.0f, 1e-7f);
    EXPECT_NEAR(east.y, 0.0f, 1e-7f);
}

TEST(RegisteredSurfaceParameters, FillTheModelSlotsFromClosureValues) {
    // A local type works because the function is a template that reads members by name. The values
    // differ from one another, so a swapped slot shows up.
    struct Closure {
        float reflectance_front = 0.1f, reflectance_back = 0.2f, transmittance = 0.3f;
        float rpv_rho0 = 0.4f, rpv_k = 0.5f, rpv_theta = 0.6f, rpv_rho_c = 0.7f;
        float water_diffuse_reflectance = 0.8f, refractive_index = 1.34f;
        float water_slope_variance_upwind = 0.03f, water_slope_variance_crosswind = 0.02f;
    } closure;
    struct Case {
        RegisteredSurfaceAdapter model;
        float expected[4];
    };
    const Case cases[] = {{kLambertian, {0.1f, 0, 0, 0}},
                          {kTransmitter, {0.1f, 0.2f, 0.3f, 0}},
                          {kRpv, {0.4f, 0.5f, 0.6f, 0.7f}},
                          {kWater, {0.8f, 1.34f, 0.03f, 0.02f}},
                          {RegisteredSurfaceAdapter{7u}, {0, 0, 0, 0}}};
    for (const Case& k : cases) {
        // Slots start at 9, so an expected 0 proves that the slot was written, also for the
        // unknown model 7.
        auto c = context(9, 9, 9, 9, {0, 0, 1});
        tarn::surface::set_optical_surface_parameters(k.model, closure, c);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.parameters[i], k.expected[i]) << k.model.model_id << " p" << i;
    }
    // Starts with the tangent along y to show that the thermal setter puts it back on the x axis.
    auto c = context(9, 9, 9, 9, {0, 0, 1}, {}, false, {0.0f, 1.0f});
    tarn::surface::set_thermal_surface_parameters(0.96f, c);
    EXPECT_NEAR(c.parameters[0], 0.04f, 1e-7f);  // 1 - 0.96 in float
    EXPECT_EQ(c.parameters[1] + c.parameters[2] + c.parameters[3], 0.0f);
    EXPECT_EQ(c.tangent_direction.x, 1.0f);
    EXPECT_EQ(c.tangent_direction.y, 0.0f);
}

TEST(RegisteredSurfaceEvaluate, ReciprocalUnderExchangeOfDirections) {
    Uniforms u(12345);
    // The transmitter is left out because it is not symmetric in this evaluator: up to below gives
    // 0.3 / pi in the first test, while a wo below the surface gives 0.
    const RegisteredSurfaceAdapter models[] = {kLambertian, kRpv, kWater};
    for (const auto model : models) {
        for (int n = 0; n < 4000; ++n) {
            // Directions from 1 to 89 degrees; parameters over the closures' valid ranges.
            const float3 a = direction(std::acos(0.02 + 0.98 * u.next()), 2 * kPi * u.next());
            const float3 b = direction(std::acos(0.02 + 0.98 * u.next()), 2 * kPi * u.next());
            const float wind_angle = tarn::kTwoPi * u.next();
            float p[4];
            if (model.model_id == kRpv.model_id) {
                p[0] = u.next(), p[1] = 2.0f * u.next(), p[2] = -0.9f + 1.8f * u.next(), p[3] = u.next();
            } else {
                // For water these are diffuse reflectance, index from 1.05 to 1.95 and two slope
                // variances of at least 0.005. The lambertian row draws the same four values but
                // needs only the first.
                p[0] = u.next(), p[1] = 1.05f + 0.9f * u.next(), p[2] = 0.005f + 0.3f * u.next(),
                p[3] = 0.005f + 0.3f * u.next();
            }
            const float2 wind{std::cos(wind_angle), std::sin(wind_angle)};
            const float forward = registered_surface_evaluate(model, context(p[0], p[1], p[2], p[3], a, b, false, wind));
            const float reverse = registered_surface_evaluate(model, context(p[0], p[1], p[2], p[3], b, a, false, wind));
            // The tolerance is relative, with a tiny floor for a zero result. ASSERT ends the test
            // at the first mismatch instead of reporting thousands.
            ASSERT_NEAR(forward, reverse, 1e-5f * std::max(std::fabs(forward), 1e-30f))
                << model.model_id << " " << n;
        }
    }
}

// Energy conservation where the albedo has a closed form: a lambertian and an
// RPV set up to equal it reflect exactly their reflectance, never more.
TEST(RegisteredSurfaceEvaluate, LambertianEquivalentAlbedoIsTheReflectance) {
    for (const float theta : {0.0f, 0.7f, 1.4f}) {
        const float3 wo = direction(theta, 0.3);
        // 0.3 / pi times the integral of |cos|, which is pi over the upper half, gives 0.3; the
        // lower half adds nothing. The 1024 cells put mu = 0 on a cell edge, where the midpoint
        // rule is exact for |mu|, so 1e-4 mainly covers float rounding.
        EXPECT_NEAR(directional_albedo(kLambertian, context(0.3f, 0, 0, 0, wo)), 0.3, 1e-4) << theta;
        // k = 1, theta = 0 and rho_c = 1 turn the three RPV factors into 1, leaving rho0 / pi.
        EXPECT_NEAR(directional_albedo(kRpv, context(0.3f, 1, 0, 1, wo)), 0.3, 1e-4) << theta;
    }
}

}  // namespace
