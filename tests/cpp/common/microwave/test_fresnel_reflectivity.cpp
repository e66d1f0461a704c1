/*
 * Checks the H and V power reflectivities of a flat dielectric surface, given the cosine of
 * incidence and the permittivity. Lossless cases use closed forms; lossy ones use the complex
 * square root and symmetry under conjugation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/microwave/fresnel_reflectivity.h"

namespace {

using namespace tarn::microwave;

TEST(FresnelReflectivity, LosslessDielectricClosedForms) {
    // The refractive index is 2, so both polarisations give ((1 - 2) / (1 + 2))^2 = 1/9.
    const PolarizedReflectivity normal = fresnel_reflectivity_hv(1.0f, Permittivity(4.0f, 0.0f));
    EXPECT_NEAR(normal.h, 1.0f / 9.0f, 1e-7f);
    EXPECT_NEAR(normal.v, 1.0f / 9.0f, 1e-7f);

    const PolarizedReflectivity oblique = fresnel_reflectivity_hv(0.5f, Permittivity(4.0f, 0.0f));
    EXPECT_NEAR(oblique.h, 0.320063f, 1e-6f);
    EXPECT_NEAR(oblique.v, 0.002690f, 1e-6f);

    // Brewster angle: tan(theta) = sqrt(eps), so cos(theta) = 1 / sqrt(1 + eps).
    const PolarizedReflectivity brewster = fresnel_reflectivity_hv(1.0f / std::sqrt(5.0f), Permittivity(4.0f, 0.0f));
    EXPECT_LT(brewster.v, 1e-12f);
    EXPECT_GT(brewster.h, 0.3f);
}

TEST(FresnelReflectivity, LossyMediumIndependentOfTheSignConvention) {
    const Permittivity eps(12.0f, 3.5f);
    // Normal incidence: |(1 - sqrt(eps)) / (1 + sqrt(eps))|^2 for both.
    const double mod = std::sqrt(std::hypot(12.0, 3.5));
    const double arg = 0.5 * std::atan2(3.5, 12.0);
    // These are the real and imaginary parts of sqrt(eps): the modulus is rooted and the angle
    // halved.
    const double a = mod * std::cos(arg), b = mod * std::sin(arg);
    const double expected = ((1 - a) * (1 - a) + b * b) / ((1 + a) * (1 + a) + b * b);
    const PolarizedReflectivity normal = fresnel_reflectivity_hv(1.0f, eps);
    EXPECT_NEAR(normal.h, expected, 1e-6);
    EXPECT_NEAR(normal.v, expected, 1e-6);

    for (float mu : {1.0f, 0.7f, 0.2f, 0.001f}) {
        const PolarizedReflectivity r = fresnel_reflectivity_hv(mu, eps);
        const PolarizedReflectivity c = fresnel_reflectivity_hv(mu, conj(eps));
        EXPECT_FLOAT_EQ(r.h, c.h) << mu;
        EXPECT_FLOAT_EQ(r.v, c.v) << mu;
        // The bounds are strict: with loss, V has no exact Brewster zero, and even near grazing
        // some power is absorbed.
        EXPECT_TRUE(r.h > 0.0f && r.h < 1.0f && r.v > 0.0f && r.v < 1.0f) << mu;
    }
}

}  // namespace
