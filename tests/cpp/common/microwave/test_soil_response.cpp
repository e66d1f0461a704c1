/*
 * Checks the soil emission, backscatter and reflectivity evaluators against values rebuilt from
 * the Fresnel and permittivity functions or from closed formulas. The tests start from one loam
 * parameter set and change the fields they study; two helpers return a flat array with one row per
 * cosine. Emission rows hold the h and v brightness temperatures, then the h and v reflectivities.
 * Backscatter rows hold hh, two equal cross terms and vv; reflectivity rows hold h and v.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/hallikainen_permittivity.h"
#include "common/microwave/semi_empirical_permittivity.h"
#include "common/microwave/soil_emission.h"
#include "common/microwave/soil_response.h"

namespace {

using namespace tarn::microwave;

constexpr float kFrequency = 1.4e9f;

// Moisture 0.1 and unequal surface and deep temperatures put the effective temperature strictly
// between 290 K and 300 K, so a mix-up of the three shows. Roughness h and mixing Q keep their
// defaults, which the smooth passive test relies on being zero.
SoilParameters loam(float model_code) {
    SoilParameters p;
    p.sand_fraction = 0.515f;
    p.clay_fraction = 0.134f;
    p.volumetric_moisture = 0.1f;
    p.surface_temperature = 300.0f;
    p.deep_temperature = 290.0f;
    p.model_code = model_code;
    p.rms_height = 0.01f;
    return p;
}

std::vector<float> soil_rows(const SoilParameters& p, const std::vector<float>& cosines, bool active) {
    // The fill of -1 makes a slot the evaluator leaves unwritten stand out, as reflectivities and
    // brightness temperatures are not negative.
    std::vector<float> out(4 * cosines.size(), -1.0f);
    evaluate_microwave_soil(kFrequency, p, cosines.data(), cosines.size(), active, out.data());
    return out;
}

std::vector<float> reflectivity_rows(const SoilParameters& p, const std::vector<float>& cosines, bool allow) {
    std::vector<float> out(2 * cosines.size(), -1.0f);
    evaluate_microwave_soil_reflectivity(kFrequency, p, cosines.data(), cosines.size(), allow, out.data());
    return out;
}

TEST(SoilEmission, EffectiveTemperatureMovesFromDeepToSurface) {
    SoilParameters p = loam(1.0f);
    // 290 + 10 x (0.1 / 0.3)^0.3 = 290 + 7.19. From moisture 0.3 upward the surface weight stays
    // at 1, hence the exact 300 below.
    EXPECT_NEAR(soil_effective_temperature(p), 297.19f, 0.005f);
    p.volumetric_moisture = 0.0f;
    EXPECT_EQ(soil_effective_temperature(p), 290.0f);
    for (float m : {0.3f, 0.45f}) {
        p.volumetric_moisture = m;
        EXPECT_EQ(soil_effective_temperature(p), 300.0f) << m;
    }
}

TEST(SoilResponse, SmoothPassiveRowsAreFresnelAtTheEffectiveTemperature) {
    const SoilParameters p = loam(1.0f);  // h = 0, Q = 0
    const float t_eff = soil_effective_temperature(p);
    const Permittivity eps = semi_empirical_soil_permittivity(kFrequency, p.sand_fraction, p.clay_fraction,
                                                              p.volumetric_moisture, t_eff - 273.15f);
    const std::vector<float> cosines = {0.5f, -0.5f, 0.0f, 0.001f, 1.0f};
    const std::vector<float> rows = soil_rows(p, cosines, false);
    for (std::size_t i = 0; i < cosines.size(); ++i) {
        // The expected side needs the same absolute value and floor as the evaluator, or the rows
        // for -0.5 and 0 would be compared at other angles.
        const PolarizedReflectivity r = fresnel_reflectivity_hv(std::max(std::fabs(cosines[i]), 0.001f), eps);
        EXPECT_FLOAT_EQ(rows[4 * i + 2], r.h) << i;
        EXPECT_FLOAT_EQ(rows[4 * i + 3], r.v) << i;
        EXPECT_FLOAT_EQ(rows[4 * i + 0], (1.0f - r.h) * t_eff) << i;
        EXPECT_FLOAT_EQ(rows[4 * i + 1], (1.0f - r.v) * t_eff) << i;
    }
    // The sign of a cosine is ignored; zero is floored at 0.001.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rows[k], rows[4 + k]);
        EXPECT_EQ(rows[8 + k], rows[12 + k]);
    }
}

TEST(SoilResponse, RoughnessAndMixingLowerAndBlendTheReflectivities) {
    SoilParameters smooth = loam(1.0f);
    SoilParameters rough = smooth;
    rough.roughness_h = 0.3f;
    rough.roughness_exponent_h = 2.0f;
    rough.roughness_exponent_v = 1.0f;
    rough.polarization_mixing_q = 0.2f;
    const std::vector<float> s = soil_rows(smooth, {0.6f}, false);
    const std::vector<float> r = soil_rows(rough, {0.6f}, false);
    const float mixed_h = 0.8f * s[2] + 0.2f * s[3];
    const float mixed_v = 0.8f * s[3] + 0.2f * s[2];
    // Mixing comes first, on the smooth values; the loss exp(-h cos^n) follows, with an exponent
    // per polarisation. At cosine 0.6, n = 2 gives exp(-0.108) = 0.898 for h and n = 1 gives
    // exp(-0.18) = 0.835 for v.
    EXPECT_NEAR(r[2], mixed_h * std::exp(-0.3f * 0.36f), 1e-6f);
    EXPECT_NEAR(r[3], mixed_v * std::exp(-0.3f * 0.6f), 1e-6f);
}

TEST(SoilResponse, BackscatterPropertiesAndClamps) {
    const std::vector<float> cosines = {1.0f, 0.9f, 0.6f, 0.3f, 0.05f, 0.0f};
    // With k = 29.3 per metre these heights give ks = 0, 0.15, 0.88 and 14.7, so the lower clamp,
    // the open range and the upper clamp are all visited.
    for (float rms : {0.0f, 0.005f, 0.03f, 0.5f}) {
        SoilParameters p = loam(1.0f);
        p.rms_height = rms;
        const std::vector<float> rows = soil_rows(p, cosines, true);
        for (std::size_t i = 0; i < cosines.size(); ++i) {
            const float* r = &rows[4 * i];
            EXPECT_EQ(r[1], r[2]) << rms << " " << i;
            EXPECT_GE(r[3], 0.0f);
            // The hh to vv ratio is p, with sqrt(p) held in [0.05, 0.99]; squared, that gives the
            // limits 0.0025 and 0.9801. The factors 1 -+ 1e-6 leave room for float rounding.
            EXPECT_GE(r[0], 0.0025f * r[3] * (1 - 1e-6f));
            EXPECT_LE(r[0], 0.9801f * r[3] * (1 + 1e-6f));
            EXPECT_LE(r[1], 0.5f * r[3]);
        }
    }
    // ks = k s is clamped to [0.1, 6]: 0.1 corresponds to s = 3.4 mm at 1.4 GHz.
    const auto rows_for = [](float rms) {
        SoilParameters p = loam(1.0f);
        p.rms_height = rms;
        return soil_rows(p, {0.8f}, true);
    };
    EXPECT_EQ(rows_for(0.0f), rows_for(0.003f));
    // ks would be 7.3 at 0.25 m and 293 at 10 m; both end at 6, so the rows agree exactly.
    EXPECT_EQ(rows_for(0.25f), rows_for(10.0f));
    EXPECT_NE(rows_for(0.003f), rows_for(0.005f));
}

TEST(SoilResponse, NadirBackscatterOfAVeryRoughSoil) {
    // At nadir theta = 0, so sqrt(p) = 0.99; both Fresnel values equal the
    // nadir reflectivity; ks = 6.
    SoilParameters p = loam(2.0f);
    p.rms_height = 1.0f;
    const Permittivity eps =
        hallikainen_soil_permittivity(kFrequency, p.sand_fraction, p.clay_fraction, p.volumetric_moisture);
    const float gamma = fresnel_reflectivity_hv(1.0f, eps).h;
    // 6^1.8 is about 25.2, so the exponential is near 8e-8 and g is practically at its ceiling of
    // 0.7.
    const float g = 0.7f * (1.0f - std::exp(-0.65f * std::pow(6.0f, 1.8f)));
    const float vv = g * 2.0f * gamma / 0.99f;
    const std::vector<float> r = soil_rows(p, {1.0f}, true);
    EXPECT_NEAR(r[3], vv, 1e-6f);
    EXPECT_NEAR(r[0], 0.9801f * vv, 1e-6f);
    EXPECT_NEAR(r[1], 0.23f * std::sqrt(gamma) * (1.0f - std::exp(-6.0f)) * vv, 1e-6f);
}

TEST(SoilResponse, PermittivityModelSelectionPerEvaluator) {
    const std::vector<float> cos = {0.7f};
    // Emission never uses Hallikainen: code 2 behaves as code 1.
    EXPECT_EQ(soil_rows(loam(2.0f), cos, false), soil_rows(loam(1.0f), cos, false));
    // Backscatter does.
    EXPECT_NE(soil_rows(loam(2.0f), cos, true), soil_rows(loam(1.0f), cos, true));
    // Reflectivity uses it only when allowed.
    EXPECT_EQ(reflectivity_rows(loam(2.0f), cos, false), reflectivity_rows(loam(1.0f), cos, false));
    const SoilParameters p = loam(2.0f);
    const PolarizedReflectivity hallikainen = fresnel_reflectivity_hv(
        0.7f, hallikainen_soil_permittivity(kFrequency, p.sand_fraction, p.clay_fraction, p.volumetric_moisture));
    EXPECT_EQ(reflectivity_rows(p, cos, true), (std::vector<float>{hallikainen.h, hallikainen.v}));
    // NaN selects the semi-empirical model.
    EXPECT_EQ(soil_rows(loam(std::nanf("")), cos, true), soil_rows(loam(1.0f), cos, true));
}

TEST(SoilResponse, ReflectivityTakesWaterAtTheSurfaceTemperature) {
    // Moisture below 0.3 and T_s != T_d: emission sees water at T_eff, the
    // reflectivity evaluator at T_s.
    const SoilParameters p = loam(1.0f);
    const std::vector<float> cos = {0.5f};
    const Permittivity at_surface = semi_empirical_soil_permittivity(kFrequency, p.sand_fraction, p.clay_fraction,
                                                                     p.volumetric_moisture, 300.0f - 273.15f);
    const PolarizedReflectivity r = fresnel_reflectivity_hv(0.5f, at_surface);
    EXPECT_EQ(reflectivity_rows(p, cos, false), (std::vector<float>{r.h, r.v}));
    // Slot 2 is the h reflectivity. Emission takes the water at 297.19 K, about 24.04 C instead of
    // 26.85 C, which is enough to change it.
    EXPECT_NE(soil_rows(p, cos, false)[2], r.h);
}

TEST(SoilResponse, DrySemiEmpiricalSoilStaysFinite) {
    SoilParameters p = loam(1.0f);
    p.volumetric_moisture = 0.0f;
    for (bool active : {false, true}) {
        for (float v : soil_rows(p, {1.0f, 0.5f, 0.0f}, active)) EXPECT_TRUE(std::isfinite(v)) << active;
    }
    for (float v : reflectivity_rows(p, {1.0f, 0.5f}, false)) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
