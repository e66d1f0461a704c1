/*
 * Checks the compilation of absorption, scattering and anisotropy tables into coefficients and
 * thermal emission at requested wavelengths. The result is one flat array of four consecutive
 * blocks (absorption, scattering, anisotropy, emission), each as long as the request, plus the
 * extinction and scattering maxima. Expected emission comes from an independent double-precision
 * Planck formula, and the last test pins the message and order of the refusals.
 */
#include "common/media/homogeneous_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarn::medium::compile_homogeneous_spectrum;
using V = std::vector<float>;

// Planck spectral radiance per nm from the SI constants, in double.
double planck_nm(double lambda_nm, double t) {
    // At 10000 nm and 300 K the exponent h c / (l k t) is about 4.80 and the result about
    // 9.924e-3, the literal used in the emission test.
    const double h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23;
    const double l = lambda_nm * 1e-9;
    // expm1 keeps precision when the exponent is small, where exp(x) - 1 would cancel. The closing
    // 1e-9 turns radiance per metre of wavelength into radiance per nm.
    return 2.0 * h * c * c / std::pow(l, 5) / std::expm1(h * c / (l * k * t)) * 1e-9;
}

TEST(HomogeneousSpectrum, SingleValueTablesAreConstantOverAnyWavelength) {
    const auto s = compile_homogeneous_spectrum({}, {0.25f}, {0.5f}, {-0.3f}, {350.0f, 10000.0f, 1e6f}, 0.0f);
    // Three wavelengths times four blocks give 12 values. The assertion is fatal because the loop
    // below indexes up to 11.
    ASSERT_EQ(s.values.size(), 12u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.values[k], 0.25f);
        EXPECT_EQ(s.values[3 + k], 0.5f);
        EXPECT_EQ(s.values[6 + k], -0.3f);
        EXPECT_EQ(s.values[9 + k], 0.0f);  // 0 K emits nothing
    }
    // Extinction is absorption plus scattering: 0.25 + 0.5 = 0.75.
    EXPECT_EQ(s.max_extinction, 0.75f);
    EXPECT_EQ(s.max_scattering, 0.5f);
}

TEST(HomogeneousSpectrum, InterpolatesLinearlyWithinTheGridOnly) {
    const V grid = {400.0f, 500.0f, 600.0f};
    const auto s = compile_homogeneous_spectrum(grid, {0.0f, 1.0f, 3.0f}, {2.0f, 2.0f, 0.0f}, {0.1f},
                                                {400.0f, 450.0f, 550.0f, 600.0f}, 0.0f);
    // 450 lies halfway between 400 and 500, giving 0.5; 550 lies halfway between values 1 and 3,
    // giving 2. Both end points of the grid are accepted.
    EXPECT_EQ(V(s.values.begin(), s.values.begin() + 4), (V{0.0f, 0.5f, 2.0f, 3.0f}));
    EXPECT_EQ(V(s.values.begin() + 4, s.values.begin() + 8), (V{2.0f, 2.0f, 1.0f, 0.0f}));
    // The sums at the four wavelengths are 2, 2.5, 3 and 3, so the maximum is that of the sum, not
    // the sum of the two maxima, which would be 5.
    EXPECT_EQ(s.max_extinction, 3.0f);
    EXPECT_EQ(s.max_scattering, 2.0f);

    // No absorption: no emission at any temperature, and extinction is scattering.
    const auto cold = compile_homogeneous_spectrum(grid, {0.0f}, {0.0f, 0.7f, 0.2f}, {0.0f}, {500.0f, 550.0f}, 5000.0f);
    // With two requested wavelengths the emission block starts at index 3 * 2 = 6.
    EXPECT_EQ(cold.values[6] + cold.values[7], 0.0f);
    EXPECT_EQ(cold.max_extinction, 0.7f);
}

TEST(HomogeneousSpectrum, EmissionIsAbsorptionTimesPlanck) {
    // A single wavelength makes each block one value long, so index 3 is the emission.
    const auto s = compile_homogeneous_spectrum({}, {1.0f}, {0.0f}, {0.0f}, {10000.0f}, 300.0f);
    EXPECT_NEAR(s.values[3], 9.924e-3, 1e-6);
    EXPECT_NEAR(s.values[3], planck_nm(10000.0, 300.0), 1e-4 * planck_nm(10000.0, 300.0));
    // x = 96, deep in the Wien tail: the value is still a normal float.
    const auto visible = compile_homogeneous_spectrum({}, {2.0f}, {0.0f}, {0.0f}, {500.0f}, 300.0f);
    // The factor 2 is the absorption. exp(-96) alone is about 2e-42, below the smallest normal
    // float, but the radiance prefactor of about 3.8e6 lifts the product back into the normal
    // range.
    EXPECT_NEAR(visible.values[3], 2.0 * planck_nm(500.0, 300.0), 1e-3 * 2.0 * planck_nm(500.0, 300.0));
}

TEST(HomogeneousSpectrum, RefusalsInCheckOrder) {
    struct Case {
        const char* what;
        V grid, a, s, g, req;
        float t;
        std::string message;
    };
    const std::string outside = "requested wavelength outside medium coverage; no extrapolation performed";
    // Several cases break more than one rule, so the message shows which check runs first. In the
    // extinction case each coefficient is finite, but 3e38 + 3e38 exceeds the largest float, about
    // 3.4e38.
    const std::vector<Case> cases = {
        {"negative temperature first", {0.0f}, {}, {}, {}, {}, -1.0f,
         "invalid homogeneous temperature in native precision"},
        {"NaN temperature", {}, {1}, {1}, {0}, {500}, NAN, "invalid homogeneous temperature in native precision"},
        {"empty request before bad grid", {0.0f}, {1}, {1}, {0}, {}, 300.0f, "empty requested wavelengths"},
        {"repeated grid value", {400, 400, 500}, {1}, {1}, {0}, {450}, 0.0f,
         "wavelength grid must increase strictly in nm"},
        {"grid from 0", {0, 500}, {1}, {1}, {0}, {450}, 0.0f, "wavelength grid must increase strictly in nm"},
        {"two values, no grid", {}, {1, 2}, {1}, {0}, {450}, 0.0f,
         "spectral coefficients require explicit matching wavelengths"},
        {"empty table", {400, 500}, {1}, {}, {0}, {450}, 0.0f,
         "spectral coefficients require explicit matching wavelengths"},
        {"anisotropy 1", {}, {1}, {1}, {1.0f}, {450}, 0.0f, "invalid homogeneous spectral coefficient"},
        {"anisotropy -1", {}, {1}, {1}, {-1.0f}, {450}, 0.0f, "invalid homogeneous spectral coefficient"},
        {"negative scattering", {}, {1}, {-0.1f}, {0}, {450}, 0.0f, "invalid homogeneous spectral coefficient"},
        {"tables checked one after another", {}, {NAN}, {1, 2}, {0}, {450}, 0.0f, "invalid homogeneous spectral coefficient"},
        {"past the last grid value", {400, 500}, {1}, {1}, {0}, {500.1f}, 0.0f, outside},
        {"before the first", {400, 500}, {1}, {1}, {0}, {399.9f}, 0.0f, outside},
        {"zero wavelength, no grid", {}, {1}, {1}, {0}, {0.0f}, 0.0f, outside},
        {"source overflow", {}, {1e38f}, {0}, {0}, {1000.0f}, 1e6f, "homogeneous source overflows native precision"},
        {"extinction overflow", {}, {3e38f}, {3e38f}, {0}, {1000.0f}, 0.0f, "extinction overflows native precision"},
    };
    for (const Case& c : cases) {
        // The message starts empty for each case, so a call that throws nothing fails the
        // comparison below.
        std::string message;
        try {
            compile_homogeneous_spectrum(c.grid, c.a, c.s, c.g, c.req, c.t);
        } catch (const std::invalid_argument& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.what;
    }
    // -0.0 is a valid (zero) absorption.
    EXPECT_NO_THROW(compile_homogeneous_spectrum({}, {-0.0f}, {0.0f}, {0.0f}, {500.0f}, 300.0f));
}

}  // namespace
