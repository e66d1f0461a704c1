#include <gtest/gtest.h>

#include <cmath>

#include "common/physiology/surface_energy_element.h"

namespace {

using namespace tarn::physiology;

constexpr double kSigma = 5.6703744e-8;

// A black one-sided surface with only radiative exchange unless a case adds more.
SurfaceEnergyInputs black_surface(float absorbed) { return {absorbed, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 290.0f, 1000.0f}; }

TEST(SurfaceEnergyElement, SolvesTheBudgetOrStopsOnTheRangeWithoutConverging) {
    const SurfaceNewtonSettings solve{true, 50, 1e-4f};
    struct Case {
        const char* name;
        SurfaceEnergyInputs inputs;
        float start, temperature;
        uint8_t converged;
    };
    SurfaceEnergyInputs with_air = black_surface(600.0f);
    with_air.sensible_derivative = 10.0f;
    with_air.ground_heat = 50.0f;
    // Roots: (459.3 / sigma)^1/4 = 300 K; 600 - 50 - sigma T^4 - 10 (T - 290) = 0 near 299.42 K; 2000 W m-2
    // balances near 433 K and 5 W m-2 near 97 K, both outside the range.
    const double mixed = 299.422568;  // by bisection in double precision
    // A tenth of the net radiation into the ground besides 5 W m-2, latent heat 0.05 W m-2 Pa-1 of
    // vapour-pressure difference: 600 - sigma T^4 - 20 (T - 290) - 0.05 (es(T) - 1000) - (0.1 Rn + 5) = 0.
    SurfaceEnergyInputs with_ground = black_surface(600.0f);
    with_ground.sensible_derivative = 20.0f;
    with_ground.latent_coefficient = 0.05f;
    with_ground.ground_heat = 5.0f;
    with_ground.ground_heat_fraction = 0.1f;
    const double grounded = 294.015725;  // by bisection in double precision
    const Case cases[] = {
        {"radiative root", black_surface(459.30035f), 250.0f, 300.0f, 1},
        {"sensible and ground heat", with_air, 320.0f, static_cast<float>(mixed), 1},
        {"ground heat share of the net radiation", with_ground, 260.0f, static_cast<float>(grounded), 1},
        {"root above the range", black_surface(2000.0f), 300.0f, 350.0f, 0},
        {"root below the range", black_surface(5.0f), 300.0f, 200.0f, 0},
    };
    for (const Case& c : cases) {
        const SurfaceEnergyElement e = surface_energy_element(true, c.start, c.inputs, solve);
        EXPECT_NEAR(e.temperature, c.temperature, 2e-3) << c.name;
        EXPECT_EQ(e.converged, c.converged) << c.name;
        const double t = e.temperature;
        EXPECT_NEAR(e.emitted_longwave, kSigma * t * t * t * t, 1e-3) << c.name;
        EXPECT_NEAR(e.net_radiation, c.inputs.absorbed - e.emitted_longwave, 1e-3) << c.name;
        EXPECT_NEAR(e.sensible_heat, c.inputs.sensible_derivative * (t - 290.0), 1e-3) << c.name;
    }
}

TEST(SurfaceEnergyElement, EvaluationAndInactiveElements) {
    SurfaceEnergyInputs e = black_surface(400.0f);
    e.latent_coefficient = 0.1f;
    const SurfaceEnergyElement evaluated = surface_energy_element(true, 280.0f, e, {false, 50, 1e-4f});
    EXPECT_EQ(evaluated.temperature, 280.0f);
    EXPECT_EQ(evaluated.converged, 0);
    EXPECT_NEAR(evaluated.latent_heat, 0.1 * (610.78 * std::exp(17.27 * 6.85 / (6.85 + 237.3)) - 1000.0), 1e-3);

    const SurfaceEnergyElement inactive = surface_energy_element(false, 280.0f, e, {true, 50, 1e-4f});
    EXPECT_EQ(inactive.temperature, 280.0f);
    EXPECT_EQ(inactive.emitted_longwave, 0.0f);
    EXPECT_EQ(inactive.net_radiation, 0.0f);
    EXPECT_EQ(inactive.latent_heat, 0.0f);
    EXPECT_EQ(inactive.converged, 0);
}

}  // namespace
