#include "common/illumination/planck_radiance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/geometry/constants.h"

namespace {

using tarn::planck_radiance;

TEST(PlanckRadiance, MatchesTheThermalInfraredReferenceValue) {
    // 10 um at 300 K: 9.92403e-3 W m^-2 sr^-1 nm^-1.
    EXPECT_NEAR(planck_radiance(10000.0f, 300.0f), 9.9240e-3, 9.9240e-3 * 1e-5);
}

TEST(PlanckRadiance, DoublePrecisionMatchesTheReferenceValuesUpToTheCutoff) {
    EXPECT_NEAR(tarn::planck_spectral_radiance(10000.0, 300.0), 9.92403e-3, 1e-8);
    EXPECT_NEAR(tarn::planck_spectral_radiance(8000.0, 290.0), 7.37950e-3, 1e-8);
    // hc / (lambda k T) of 690 and 710: tiny, then cut off.
    const double hc_over_k = 1.9864458571489286e-25 / 1.380649e-23;
    EXPECT_GT(tarn::planck_spectral_radiance(1e9 * hc_over_k / (690.0 * 300.0), 300.0), 0.0);
    EXPECT_EQ(tarn::planck_spectral_radiance(1e9 * hc_over_k / (710.0 * 300.0), 300.0), 0.0);
}

TEST(PlanckRadiance, IsZeroWithoutTemperatureOrBeyondTheExponentCutoff) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float wavelength, temperature;
    };
    for (const Case c : {Case{10000.0f, 0.0f}, Case{10000.0f, -5.0f}, Case{500.0f, nan},
                         Case{100.0f, 100.0f} /* x about 1439 */}) {
        EXPECT_EQ(planck_radiance(c.wavelength, c.temperature), 0.0f) << c.wavelength << " nm, " << c.temperature << " K";
    }
    // x about 96: tiny, yet not cut off.
    const float visible_at_room_temperature = planck_radiance(500.0f, 300.0f);
    EXPECT_GT(visible_at_room_temperature, 0.0f);
    EXPECT_LT(visible_at_room_temperature, 1e-30f);
}

// pi * integral of B over wavelength is the Stefan-Boltzmann exitance. Simpson
// in ln(lambda) over [0.1, 1000] x the Wien peak leaves out < 1e-8 of the total
// and is converged far below the 0.1 % asked.
TEST(PlanckRadiance, IntegratesToStefanBoltzmann) {
    constexpr double kSigma = 5.670374419e-8;
    for (const double temperature : {300.0, 1000.0}) {
        const double peak_nm = 2.897771955e6 / temperature;
        const double u0 = std::log(0.1 * peak_nm), u1 = std::log(1000.0 * peak_nm);
        const int n = 2000;
        const double h = (u1 - u0) / n;
        double sum = 0.0;
        for (int i = 0; i <= n; ++i) {
            const double lambda = std::exp(u0 + h * i);
            const double weight = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
            sum += weight * planck_radiance(static_cast<float>(lambda), static_cast<float>(temperature)) * lambda;
        }
        const double exitance = tarn::kPiDouble * sum * h / 3.0;
        const double expected = kSigma * std::pow(temperature, 4);
        EXPECT_NEAR(exitance, expected, 1e-3 * expected) << temperature << " K";
    }
}

}  // namespace
