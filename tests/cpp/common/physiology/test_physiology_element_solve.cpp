/*
 * Checks the solve that couples one leaf's physiology to its energy balance, and the single Newton
 * step that moves its temperature. EnergyLeaf supplies a one-element request; the solver's result
 * is then checked by recomputing the fluxes or the leaf model at the temperature it reports. The
 * remaining tests cover the ways a solve can end unconverged: too few iterations, or a balance
 * outside the 200 to 350 K range.
 */
#include "common/physiology/physiology_element_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tarn::physiology;
using tarn::backend::PhysiologyRequestView;
using tarn::backend::RequestBuffer;

// One leaf element with the energy balance, its arrays owned here.
struct EnergyLeaf {
    // Two bands of one element; the leaf model receives their sum, 900 + 300 = 1200, which a test
    // below relies on.
    std::vector<float> apar{900.0f, 300.0f};
    float temperature = 300.0f, co2 = 400.0f, relative_humidity = 0.6f, vpd = 1000.0f, pressure = 101325.0f;
    float wind = 1.5f, vcmax25 = 60.0f, jmax25 = 120.0f, rd25 = 1.2f, slope = 9.0f, intercept = 0.01f;
    float quantum_yield = 0.03f;
    float shortwave = 400.0f, longwave = 350.0f, air_temperature = 298.0f, vapor_pressure = 1500.0f;
    float emissivity = 0.97f, sidedness = 2.0f, leaf_width = 0.05f, stomata_sides = 1.0f;

    // The view borrows pointers into this object, so the leaf must outlive it. Later changes to a
    // scalar field show through an existing view, but replacing apar can invalidate its pointer or
    // length.
    PhysiologyRequestView view(int32_t max_iterations, float tolerance, bool solve = true) const {
        // Takes a reference because the address is stored: a by-value parameter would leave the
        // buffer pointing at a dead copy.
        const auto one = [](const float& v) { return RequestBuffer<float>{&v, 1}; };
        PhysiologyRequestView v;
        v.n_elements = 1;
        v.n_bands = static_cast<int32_t>(apar.size());
        v.apar = {apar.data(), apar.size()};
        v.temperature = one(temperature);
        v.co2 = one(co2);
        v.relative_humidity = one(relative_humidity);
        v.vpd = one(vpd);
        v.pressure = one(pressure);
        v.wind = one(wind);
        v.vcmax25 = one(vcmax25);
        v.jmax25 = one(jmax25);
        v.rd25 = one(rd25);
        v.ball_berry_slope = one(slope);
        v.ball_berry_intercept = one(intercept);
        v.quantum_yield = one(quantum_yield);
        v.dynamic_energy_balance = true;
        // The energy balance stays on either way. False keeps the given temperature and only
        // evaluates the fluxes there.
        v.solve_temperature = solve;
        v.absorbed_shortwave = one(shortwave);
        v.absorbed_longwave = one(longwave);
        v.air_temperature = one(air_temperature);
        v.vapor_pressure = one(vapor_pressure);
        v.emissivity = one(emissivity);
        v.sidedness = one(sidedness);
        v.leaf_width = one(leaf_width);
        v.stomata_sides = one(stomata_sides);
        v.max_iterations = max_iterations;
        v.tolerance = tolerance;
        return v;
    }
};

// What the leaf gains by radiation it loses as sensible and latent heat, to
// within what the last Newton step (shorter than the tolerance) leaves open.
TEST(PhysiologyElementSolve, ConvergedLeafClosesItsEnergyBudget) {
    struct Case {
        float shortwave, wind, air_temperature, vapor_pressure, start;
    };
    // The starts lie on both sides of the air temperature, up to 45 K away, and the second case
    // has no wind at all.
    for (const Case c : {Case{400.0f, 1.5f, 298.0f, 1500.0f, 300.0f}, Case{50.0f, 0.0f, 285.0f, 900.0f, 330.0f},
                         Case{900.0f, 4.0f, 305.0f, 600.0f, 280.0f}}) {
        EnergyLeaf leaf;
        leaf.shortwave = c.shortwave;
        leaf.wind = c.wind;
        leaf.air_temperature = c.air_temperature;
        leaf.vapor_pressure = c.vapor_pressure;
        leaf.temperature = c.start;
        const PhysiologyRequestView v = leaf.view(50, 1e-3f);
        const PhysiologyElementResult r = solve_physiology_element(v, 0);
        ASSERT_EQ(r.converged, 1) << c.shortwave;
        const float gained = leaf.shortwave + leaf.longwave;
        // Both sides emit, hence the sidedness factor. At 300 K this is 0.97 x 2 x 459.3 = 891 W
        // m-2, more than the 750 gained in the first case, so net radiation can be negative.
        const float emitted = leaf.emissivity * leaf.sidedness * 5.6703744e-8f * std::pow(r.temperature, 4.0f);
        EXPECT_NEAR(r.net_radiation, gained - emitted, 1e-4f * gained);
        // Near the root the open budget is about slope times the last step. A slope of 30 W m-2
        // K-1 thus allows 0.03 W m-2, plus a small absolute margin for rounding.
        const float slope = std::fabs(physiology_energy_fluxes(physiology_energy_inputs(v, 0), r.temperature, r.gs).derivative);
        EXPECT_LE(std::fabs(r.net_radiation - r.sensible_heat - r.latent_heat), slope * 1e-3f + 1e-3f) << c.shortwave;
        // Heat flows from the warmer body: leaf warmer than the air loses sensible heat.
        EXPECT_EQ(r.sensible_heat > 0.0f, r.temperature > leaf.air_temperature);
    }
}

TEST(PhysiologyElementSolve, LeafModelRunsAtTheSolvedTemperature) {
    const EnergyLeaf leaf;
    const PhysiologyRequestView v = leaf.view(50, 1e-3f);
    const PhysiologyElementResult r = solve_physiology_element(v, 0);
    LeafInputs in = physiology_leaf_inputs(v, 0);
    EXPECT_EQ(in.apar, 1200.0f);
    // The request still carries the starting temperature, so it is replaced by the solved one. The
    // exact comparisons below then require an, gs and phi_f to come from a leaf solve at the
    // reported temperature, not at the iterate before the last step.
    in.temperature = r.temperature;
    const LeafPhysiologyOutputs leaf_there = solve_leaf_jmax(in);
    EXPECT_EQ(r.an, leaf_there.an);
    EXPECT_EQ(r.gs, leaf_there.gs);
    EXPECT_EQ(r.phi_f, leaf_there.phi_f);
}

TEST(PhysiologyElementSolve, WithoutSolvingTheBalanceIsEvaluatedAtTheGivenTemperature) {
    const EnergyLeaf leaf;
    const PhysiologyRequestView v = leaf.view(50, 1e-3f, false);
    const PhysiologyElementResult r = solve_physiology_element(v, 0);
    EXPECT_EQ(r.temperature, leaf.temperature);
    const LeafPhysiologyOutputs at_input = solve_leaf_jmax(physiology_leaf_inputs(v, 0));
    EXPECT_EQ(r.an, at_input.an);
    // With no temperature iteration, the flag is that of the leaf model alone.
    EXPECT_EQ(r.converged, at_input.converged);
    const PhysiologyEnergyFluxes f = physiology_energy_fluxes(physiology_energy_inputs(v, 0), leaf.temperature, r.gs);
    EXPECT_EQ(r.net_radiation, f.net_radiation);
    EXPECT_EQ(r.latent_heat, f.latent_heat);
}

TEST(PhysiologyElementSolve, OneIterationThatMovesTheLeafIsNotConverged) {
    EnergyLeaf leaf;
    leaf.temperature = 320.0f;
    const PhysiologyElementResult r = solve_physiology_element(leaf.view(1, 1e-3f), 0);
    // Makes sure the single step really exceeded the tolerance; otherwise the unconverged flag
    // would prove nothing.
    EXPECT_GE(std::fabs(r.temperature - leaf.temperature), 1e-3f);
    EXPECT_EQ(r.converged, 0);
}

// Strong sun on a still, dry-stomata leaf: the balance lies above the range.
// The iterate stays on the bound and is reported unconverged, not converged
// with an open budget.
TEST(PhysiologyElementSolve, BalanceAboveTheRangeEndsAtTheBoundUnconverged) {
    EnergyLeaf leaf;
    // No light and a zero intercept leave the conductance at zero, so evaporation cannot cool the
    // leaf.
    leaf.apar = {0.0f, 0.0f};
    leaf.intercept = 0.0f;
    leaf.shortwave = 2500.0f;
    leaf.longwave = 400.0f;
    leaf.wind = 0.0f;
    leaf.leaf_width = 0.5f;
    leaf.sidedness = 1.0f;
    leaf.temperature = 340.0f;
    const PhysiologyElementResult r = solve_physiology_element(leaf.view(30, 1e-3f), 0);
    EXPECT_EQ(r.temperature, 350.0f);
    EXPECT_EQ(r.converged, 0);
    // At 350 K the one-sided leaf emits 0.97 x 850.9 = 825 of the 2900 W m-2 absorbed. That leaves
    // about 2075 W m-2 of net radiation, far more than still air carries off.
    EXPECT_GT(r.net_radiation - r.sensible_heat - r.latent_heat, 100.0f);
}

TEST(LeafTemperatureStep, RangeCutStepsNeverConverge) {
    struct Case {
        float temperature, residual, derivative, tolerance, next;
        bool converged;
    };
    // The step is -residual / derivative, limited to 10 K and then cut to the range. In the fourth
    // row 350 + 2 is cut back to 350: the temperature does not change, yet the flag must stay
    // false. In the last row the step is zero but the cut still moves the leaf, so it is not
    // converged either.
    const Case cases[] = {
        {300.0f, -5.0f, -10.0f, 1e-3f, 299.5f, false},      // ordinary step
        {300.0f, -1e-5f, -10.0f, 1e-3f, 300.0f - 1e-6f, true},  // small step
        {300.0f, 500.0f, -10.0f, 1e-3f, 310.0f, false},     // limited to 10 K
        {350.0f, 20.0f, -10.0f, 1e-3f, 350.0f, false},      // cut at the top, repeats itself
        {200.0f, -20.0f, -10.0f, 1e-3f, 200.0f, false},     // cut at the bottom
        {350.0f, 20.0f, -10.0f, 100.0f, 350.0f, false},     // even a loose tolerance
        {345.0f, 5.0f, 0.0f, 1e-3f, 345.0f, true},          // no slope: stays put
        {400.0f, 0.0f, -10.0f, 1e-3f, 350.0f, false},       // starting outside the range
    };
    for (const Case& c : cases) {
        const LeafTemperatureStep s = leaf_temperature_newton_step(c.temperature, c.residual, c.derivative, c.tolerance);
        // Floats near 300 are about 3e-5 apart, so the second row's move of 1e-6 vanishes in the
        // sum; what that row really tests is the flag.
        EXPECT_FLOAT_EQ(s.next, c.next) << c.temperature << " " << c.residual;
        EXPECT_EQ(s.converged, c.converged) << c.temperature << " " << c.residual;
    }
}

}  // namespace
