#include <gtest/gtest.h>

#include <cmath>

#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/hallikainen_permittivity.h"
#include "common/microwave/refractive_mixing_permittivity.h"
#include "common/microwave/semi_empirical_permittivity.h"

namespace {

using namespace tarn::microwave;

TEST(HallikainenPermittivity, ReproducesTableRowsAtTheirFrequencies) {
    // Bare-coefficient soil (S = C = 0, m = 0.1): a0 + b0 m + c0 m^2 of each row.
    const Permittivity at_1_4 = hallikainen_soil_permittivity(1.4e9f, 0.0f, 0.0f, 0.1f);
    EXPECT_NEAR(at_1_4.re, 2.862f + 0.3803f + 1.19006f, 2e-5f);
    EXPECT_NEAR(at_1_4.im, 0.356f + 0.5507f + 0.17753f, 2e-5f);
    const Permittivity at_18 = hallikainen_soil_permittivity(18e9f, 0.0f, 0.0f, 0.1f);
    EXPECT_NEAR(at_18.re, 1.912f + 2.9123f + 0.0696f, 2e-5f);
    EXPECT_NEAR(at_18.im, -0.071f + 0.6938f + 0.29945f, 2e-5f);

    // A loam at L band, with the texture terms.
    const Permittivity loam = hallikainen_soil_permittivity(1.4e9f, 0.515f, 0.134f, 0.2f);
    EXPECT_NEAR(loam.re, 10.93f, 0.01f);
    EXPECT_NEAR(loam.im, 1.82f, 0.01f);
}

TEST(HallikainenPermittivity, InterpolatesLinearlyExtendsBelowAndClampsAbove) {
    // The polynomial is linear in the coefficients, so interpolated
    // coefficients give an interpolated permittivity.
    const float s = 0.4f, c = 0.2f, m = 0.25f;
    const auto eps = [&](float ghz) { return hallikainen_soil_permittivity(ghz * 1e9f, s, c, m); };
    const Permittivity e14 = eps(1.4f), e4 = eps(4.0f), e6 = eps(6.0f), e18 = eps(18.0f);
    const struct {
        float ghz;
        Permittivity lo, hi;
        float t;
    } cases[] = {
        {3.0f, e14, e4, 1.6f / 2.6f},
        {1.0f, e14, e4, -0.4f / 2.6f},
        {5.0f, e4, e6, 0.5f},
    };
    for (const auto& k : cases) {
        const Permittivity got = eps(k.ghz);
        EXPECT_NEAR(got.re, k.lo.re + k.t * (k.hi.re - k.lo.re), 1e-4f) << k.ghz;
        EXPECT_NEAR(got.im, k.lo.im + k.t * (k.hi.im - k.lo.im), 1e-4f) << k.ghz;
    }
    EXPECT_NEAR(eps(25.0f).re, e18.re, 1e-5f);
    EXPECT_NEAR(eps(25.0f).im, e18.im, 1e-5f);
    EXPECT_EQ(eps(25.0f).re, eps(40.0f).re);
    EXPECT_EQ(eps(25.0f).im, eps(40.0f).im);
}

TEST(HallikainenPermittivity, FloorsTheImaginaryPartAtZero) {
    // At 6 GHz a dry, texture-free soil has eps'' = a0 = -0.123.
    const Permittivity e = hallikainen_soil_permittivity(6e9f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(e.re, 1.993f, 1e-6f);
    EXPECT_EQ(e.im, 0.0f);
}

// Real refractive index n of a permittivity (eps = (n - j kappa)^2).
float refractive_n(Permittivity e) { return std::sqrt((std::hypot(e.re, e.im) + e.re) / 2.0f); }

TEST(RefractiveMixingPermittivity, DrySoilAndPiecewiseLinearIndexInMoisture) {
    const float clay = 0.2f;
    const float m_t = 0.02863f + 0.30673f * clay;
    const float n_dry = 1.634f - 0.539f * clay + 0.2748f * clay * clay;
    const float kappa_dry = 0.03952f - 0.04038f * clay;
    const Permittivity dry = refractive_mixing_soil_permittivity(1.4e9f, clay, 0.0f);
    EXPECT_NEAR(dry.re, n_dry * n_dry - kappa_dry * kappa_dry, 1e-5f);
    EXPECT_NEAR(dry.im, 2.0f * n_dry * kappa_dry, 1e-6f);

    // Near static conditions free water has n = sqrt(4.9 + 95.1) = 10, so
    // above the transition moisture each unit of water adds 9 to n.
    const float f = 1e5f;
    const auto n_at = [&](float m) { return refractive_n(refractive_mixing_soil_permittivity(f, clay, m)); };
    EXPECT_NEAR(n_at(0.5f * m_t), 0.5f * (n_at(0.0f) + n_at(m_t)), 1e-5f);
    EXPECT_NEAR((n_at(m_t + 0.1f) - n_at(m_t)) / 0.1f, 9.0f, 1e-3f);
}

TEST(SemiEmpiricalPermittivity, DryAndNegativeMoistureGiveTheFiniteDryLimit) {
    const float s = 0.3f, c = 0.2f;
    const Permittivity dry = semi_empirical_soil_permittivity(1.4e9f, s, c, 0.0f, 20.0f);
    EXPECT_TRUE(std::isfinite(dry.re) && std::isfinite(dry.im));
    EXPECT_NEAR(dry.re, std::pow(1.833173f, 1.0f / 0.65f), 1e-5f);
    EXPECT_EQ(dry.im, 0.0f);
    const Permittivity below = semi_empirical_soil_permittivity(1.4e9f, s, c, -0.05f, 20.0f);
    EXPECT_EQ(below.re, dry.re);
    EXPECT_EQ(below.im, dry.im);
    // Continuous with a nearly dry soil.
    const Permittivity damp = semi_empirical_soil_permittivity(1.4e9f, s, c, 1e-5f, 20.0f);
    EXPECT_NEAR(damp.re, dry.re, 1e-3f);
    EXPECT_NEAR(damp.im, dry.im, 1e-3f);
}

TEST(SemiEmpiricalPermittivity, LoamAtLBandFollowsTheAlphaPowerMixingRule) {
    // Sand 0.515, clay 0.134, 1.4 GHz, water at 20 C. Reference values worked out by hand from
    // eps'^a = 1.833173 + m^beta' eps_fw'^a - m, with the H and V Fresnel reflectivities that follow.
    const struct {
        float moisture, eps_re, eps_im;
        float cos_incidence, gamma_h, gamma_v;
    } cases[] = {
        {0.2f, 12.4118f, 0.19709f, 1.0f, 0.31120f, 0.31120f},
        {0.2f, 12.4118f, 0.19709f, 0.8660254f, 0.36261f, 0.26021f},
        {0.2f, 12.4118f, 0.19709f, 0.6427876f, 0.46930f, 0.15812f},
        {0.4f, 26.3557f, 1.02516f, 1.0f, 0.45440f, 0.45440f},
        {0.4f, 26.3557f, 1.02516f, 0.6427876f, 0.60114f, 0.29062f},
    };
    for (const auto& k : cases) {
        const Permittivity eps = semi_empirical_soil_permittivity(1.4e9f, 0.515f, 0.134f, k.moisture, 20.0f);
        EXPECT_NEAR(eps.re, k.eps_re, 1e-3f * k.eps_re) << k.moisture;
        EXPECT_NEAR(eps.im, k.eps_im, 1e-3f * k.eps_im) << k.moisture;
        const PolarizedReflectivity r = fresnel_reflectivity_hv(k.cos_incidence, eps);
        EXPECT_NEAR(r.h, k.gamma_h, 1e-3f * k.gamma_h) << k.moisture << " " << k.cos_incidence;
        EXPECT_NEAR(r.v, k.gamma_v, 1e-3f * k.gamma_v) << k.moisture << " " << k.cos_incidence;
    }
}

TEST(SemiEmpiricalPermittivity, PureWaterLossIsTheDebyeValueAtTheFrequency) {
    // At m = 1 the loss is the free-water loss; with a texture that cancels
    // the conduction term it is Debye water, about 6.1 at 1.4 GHz and 20 C
    // (it would be about 30 if the relaxation time were applied to 2 pi f).
    const float sand = 0.83692f / 2.256f;
    const Permittivity e = semi_empirical_soil_permittivity(1.4e9f, sand, 0.0f, 1.0f, 20.0f);
    EXPECT_NEAR(e.im, 6.08f, 0.06f);
}

}  // namespace
