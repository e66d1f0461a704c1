#include <gtest/gtest.h>

#include <cmath>

#include "common/physiology/leaf_energy_balance.h"
#include "leaf_inputs_fixture.h"

namespace {

using namespace tarn::physiology;

// A two-sided leaf in sunlight and 1.5 m s-1 of wind at 298 K.
EnergyInputs leaf_energy(float shortwave = 400.0f, float longwave = 350.0f) {
    return {shortwave, longwave, 298.0f, 1500.0f, 101325.0f, 1.5f, 0.97f, 2.0f, 0.05f, 1.0f};
}

float residual(const LeafEnergyResult& r) { return r.net_radiation - r.sensible_heat - r.latent_heat; }

LeafInputs leaf_at(float temperature, int32_t max_iterations = 20) {
    LeafInputs in = tarn::test::sunlit_leaf();
    in.temperature = temperature;
    in.max_iterations = max_iterations;
    in.tolerance = 0.01f;
    return in;
}

// The sensible heat 10 K above the air: sides x rho cp / ra with the
// computed resistance (wind floored at 0.1 m s-1), rho cp / ra for the whole
// leaf with a given one.
TEST(LeafEnergyBalance, SensibleHeatFollowsTheResistanceAndItsSides) {
    struct Case {
        float resistance, sidedness, per_kelvin;
    };
    const float computed = 200.0f * std::sqrt(0.05f / 0.1f);
    const Case cases[] = {{0.0f, 1.0f, 1231.125f / computed},
                          {0.0f, 2.0f, 2.0f * 1231.125f / computed},
                          {50.0f, 1.0f, 1231.125f / 50.0f},
                          {50.0f, 2.0f, 1231.125f / 50.0f}};
    for (const Case& c : cases) {
        EnergyInputs e = leaf_energy();
        e.wind = 0.0f;
        e.sidedness = c.sidedness;
        e.aerodynamic_resistance = c.resistance;
        const LeafEnergyResult r = evaluate_leaf_energy(leaf_at(e.air_temperature + 10.0f), e);
        EXPECT_NEAR(r.sensible_heat, 10.0f * c.per_kelvin, 1e-5f * 10.0f * c.per_kelvin)
            << c.resistance << " s/m, " << c.sidedness << " sides";
    }
}

// Closed stomata: the stomatal resistance takes its floor, so the latent
// heat is finite and practically 0.
TEST(LeafEnergyBalance, ClosedStomataGiveAFiniteNearZeroLatentHeat) {
    LeafInputs in = tarn::test::dark_leaf();
    in.ball_berry_intercept = 0.0f;
    const LeafEnergyResult r = evaluate_leaf_energy(in, leaf_energy());
    ASSERT_EQ(r.leaf.gs, 0.0f);
    EXPECT_TRUE(std::isfinite(r.latent_heat));
    EXPECT_LT(std::fabs(r.latent_heat), 1e-6f);
}

// Leaf and air at one temperature in saturated air: no sensible or latent
// heat, net radiation alone.
TEST(LeafEnergyBalance, SaturatedAirAtLeafTemperatureExchangesNoHeat) {
    EnergyInputs e = leaf_energy();
    e.vapor_pressure = leaf_saturation_vapor_pressure(e.air_temperature);
    const LeafEnergyResult r = evaluate_leaf_energy(leaf_at(e.air_temperature), e);
    EXPECT_EQ(r.sensible_heat, 0.0f);
    EXPECT_EQ(r.latent_heat, 0.0f);
    EXPECT_NE(r.net_radiation, 0.0f);
}

// The leaf outputs are those of the model the formulation selects, at the
// temperature the result reports.
TEST(LeafEnergyBalance, LeafOutputsAreTheSelectedModelsAtTheResultTemperature) {
    for (uint8_t formulation : {0, 1}) {
        LeafInputs in = leaf_at(290.0f);
        in.formulation = formulation;
        const LeafEnergyResult solved = solve_leaf_energy(in, leaf_energy());
        in.temperature = solved.temperature;
        const LeafPhysiologyOutputs model = formulation == 0 ? solve_leaf_scope(in) : solve_leaf_jmax(in);
        EXPECT_EQ(solved.leaf.an, model.an) << int(formulation);
        EXPECT_EQ(solved.leaf.gs, model.gs) << int(formulation);
        EXPECT_EQ(solved.leaf.phi_f, model.phi_f) << int(formulation);
    }
}

// The solved temperature is the root of the full budget (stomata and
// photosynthesis following the temperature), found here by bisection.
TEST(LeafEnergyBalance, SolveFindsTheRootOfTheBudget) {
    const EnergyInputs e = leaf_energy();
    const LeafEnergyResult solved = solve_leaf_energy(leaf_at(285.0f), e);
    ASSERT_EQ(solved.leaf.converged, 1);
    float lo = 270.0f, hi = 330.0f;
    for (int k = 0; k < 40; ++k) {
        const float mid = 0.5f * (lo + hi);
        (residual(evaluate_leaf_energy(leaf_at(mid), e)) > 0.0f ? lo : hi) = mid;
    }
    EXPECT_NEAR(solved.temperature, lo, 0.02f);
    EXPECT_LT(std::fabs(residual(solved)), 1.0f);
}

TEST(LeafEnergyBalance, NoIterationsEvaluateAtTheStartUnconverged) {
    const LeafEnergyResult r = solve_leaf_energy(leaf_at(290.0f, 0), leaf_energy());
    const LeafEnergyResult at_start = evaluate_leaf_energy(leaf_at(290.0f, 0), leaf_energy());
    EXPECT_EQ(r.temperature, 290.0f);
    EXPECT_EQ(r.net_radiation, at_start.net_radiation);
    EXPECT_EQ(r.leaf.converged, 0);
}

// Far from its balance a leaf moves 10 K per iteration, no more.
TEST(LeafEnergyBalance, StepsAreAtMostTenKelvin) {
    const EnergyInputs e = leaf_energy(1200.0f);
    float previous = 250.0f;
    for (int32_t n = 1; n <= 4; ++n) {
        const LeafEnergyResult r = solve_leaf_energy(leaf_at(250.0f, n), e);
        EXPECT_FLOAT_EQ(r.temperature, previous + 10.0f) << n;
        EXPECT_EQ(r.leaf.converged, 0);
        previous = r.temperature;
    }
}

// A budget that closes only beyond [200, 350] K leaves the leaf on the bound,
// not converged: its budget is open there.
TEST(LeafEnergyBalance, BalanceBeyondTheRangeEndsOnTheBoundUnconverged) {
    struct Case {
        float shortwave, air_temperature, bound;
    };
    for (const Case& c : {Case{4000.0f, 298.0f, 350.0f}, Case{0.0f, 180.0f, 200.0f}}) {
        EnergyInputs e = leaf_energy(c.shortwave, 0.0f);
        e.air_temperature = c.air_temperature;
        e.aerodynamic_resistance = 1e6f;  // radiation alone decides
        const LeafEnergyResult r = solve_leaf_energy(leaf_at(c.bound - 5.0f), e);
        EXPECT_EQ(r.temperature, c.bound);
        EXPECT_EQ(r.leaf.converged, 0);
        EXPECT_GT(std::fabs(residual(r)), 50.0f);
    }
}

}  // namespace
