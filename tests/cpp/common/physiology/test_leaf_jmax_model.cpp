/*
 * Checks the Jmax leaf model from its temperature-scaled rates up to the full solve. Rates and the
 * first pass are compared with closed forms worked out here, converged leaves with the diffusion
 * balance, and whole results with a separate reference solver. Several tests use max_iterations as
 * a probe: stopping the solver after a chosen number of passes exposes the intermediate state, so
 * they depend on the order of updates within a pass.
 */
#include "common/physiology/leaf_jmax_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "leaf_inputs_fixture.h"
#include "leaf_model_reference.h"

namespace {

using namespace tarn::physiology;
using tarn::test::dark_leaf;
using tarn::test::sunlit_leaf;
using tarn::test::warm_leaf;

// The allowed error scales with the expected value, so an expected value of zero demands an exact
// match. A NaN on either side fails, because the comparison is then false.
void expect_relative(double actual, double expected, double tolerance, const char* what) {
    EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected)) << what << ": " << actual << " vs "
                                                                             << expected;
}

TEST(LeafJmaxModel, TemperatureFunctionsAreTheir25DegreeValuesAt298K) {
    const JmaxLeafRates r = jmax_leaf_rates(298.15f, 60.0f, 120.0f, 1.2f);
    // Calls no model code, but pins the float value of the expression itself: 146093.5 - 150000 =
    // -3906.5, divided by 2478.82 gives -1.576, and 1 + exp(-1.576) is 1.2068.
    EXPECT_FLOAT_EQ(1.0f + expf((490.0f * 298.15f - 150000.0f) / (8.314f * 298.15f)), 1.2068106f);
    EXPECT_FLOAT_EQ(r.vcmax, 60.0f);
    EXPECT_FLOAT_EQ(r.jmax, 120.0f);
    EXPECT_FLOAT_EQ(r.rd, 1.2f);
    EXPECT_FLOAT_EQ(r.kc, 404.9f);
    EXPECT_FLOAT_EQ(r.ko, 278.4f);
    EXPECT_FLOAT_EQ(r.gamma_star, 42.7f);
    EXPECT_FLOAT_EQ(r.km, 404.9f * (1.0f + 209.0f / 278.4f));
}

// One pass from ci = 0.7 ca: the net rate is the smaller of the Rubisco- and
// light-limited rates less respiration, computed here in double from the
// closed forms at 25 degrees C.
TEST(LeafJmaxModel, FirstPassTakesTheLimitingRate) {
    struct Case {
        float apar;
        bool light_limited;
    };
    // With ci = 280 the Rubisco rate is 14.4 in both cases. An apar of 1500 gives a light-limited
    // rate of 17.8, so Rubisco limits; an apar of 100 gives 4.5, so light does.
    for (const Case c : {Case{1500.0f, false}, Case{100.0f, true}}) {
        LeafInputs in = sunlit_leaf();
        in.apar = c.apar;
        in.max_iterations = 1;
        const double ci = 0.7 * 400.0, gamma = 42.7, km = 404.9 * (1.0 + 209.0 / 278.4);
        const double rubisco = 60.0 * (ci - gamma) / (km + ci);
        const double i2 = 0.3 * c.apar;
        // Smaller root of 0.7 j^2 - (i2 + 120) j + 120 i2 = 0, hence 2.8 = 4 x 0.7 and 1.4 = 2 x
        // 0.7.
        const double j = (i2 + 120.0 - std::sqrt((i2 + 120.0) * (i2 + 120.0) - 2.8 * i2 * 120.0)) / 1.4;
        const double light = 0.25 * j * (ci - gamma) / (2.0 * gamma + ci);
        EXPECT_EQ(light < rubisco, c.light_limited);
        const LeafPhysiologyOutputs out = solve_leaf_jmax(in);
        expect_relative(out.an, std::min(rubisco, light) - 1.2, 1e-5, "an");
        const double gs = 9.0 * (std::min(rubisco, light) - 1.2) * 0.7 / 400.0 + 0.01;
        expect_relative(out.gs, gs, 1e-5, "gs");
        // The pass updates ci last, from the new an and gs, while an still belongs to the starting
        // ci of 280. In the Rubisco case an = 13.2 and gs = 0.218 move ci to about 303.
        expect_relative(out.ci, 400.0 - 1.6 * (std::min(rubisco, light) - 1.2) / gs, 1e-5, "ci");
        EXPECT_EQ(out.converged, 0);
    }
}

// At convergence the intercellular CO2 is where diffusion through the stomata
// supplies the assimilation: ci = ca - 1.6 an / gs.
TEST(LeafJmaxModel, ConvergedCo2BalancesDiffusionAndAssimilation) {
    for (const LeafInputs& in : {sunlit_leaf(), warm_leaf()}) {
        const LeafPhysiologyOutputs out = solve_leaf_jmax(in);
        ASSERT_EQ(out.converged, 1);
        ASSERT_GT(out.an, 0.0f);
        EXPECT_NEAR(out.ci, in.co2 - 1.6f * out.an / out.gs, 2.0f * in.tolerance + 1e-4f * in.co2);
    }
}

TEST(LeafJmaxModel, NoIterationsGiveTheRespiringStart) {
    LeafInputs in = warm_leaf();
    in.max_iterations = 0;
    const LeafPhysiologyOutputs out = solve_leaf_jmax(in);
    // Respiration is expected at the leaf's own temperature, so the rates must be computed even
    // when no pass runs.
    EXPECT_FLOAT_EQ(out.an, -jmax_leaf_rates(in.temperature, in.vcmax25, in.jmax25, in.rd25).rd);
    EXPECT_EQ(out.gs, in.ball_berry_intercept);
    EXPECT_EQ(out.ci, 0.7f * in.co2);
    EXPECT_EQ(out.converged, 0);
}

TEST(LeafJmaxModel, DarkLeafRespiresAndReachesAmbientCo2InTheSecondPass) {
    LeafInputs in = dark_leaf();
    for (int passes : {1, 2}) {
        in.max_iterations = passes;
        const LeafPhysiologyOutputs out = solve_leaf_jmax(in);
        EXPECT_FLOAT_EQ(out.an, -in.rd25);
        EXPECT_EQ(out.gs, in.ball_berry_intercept);
        EXPECT_EQ(out.ci, in.co2);
        // The first pass moves ci from its start at 0.7 ca to the ambient cap; only the second
        // finds it unchanged and can report convergence.
        EXPECT_EQ(out.converged, passes == 2 ? 1 : 0);
        EXPECT_FLOAT_EQ(out.phi_f, 0.01f * in.quantum_yield / 0.03f);
    }
}

TEST(LeafJmaxModel, EveryPassKeepsCiBetweenTenPpmAndAmbient) {
    const float inf = INFINITY;
    for (float co2 : {5.0f, 10.0f, 50.0f, 400.0f, 2000.0f}) {
        for (float slope : {0.0f, 9.0f}) {
            LeafInputs in = sunlit_leaf();
            in.co2 = co2;
            in.ball_berry_slope = slope;
            // With a slope of 0 the conductance stays at 0.001, so an assimilation of 13 would
            // pull ci down by 1.6 x 13 / 0.001 = 20800 ppm. This drives the iterate onto the lower
            // limit.
            in.ball_berry_intercept = 0.001f;
            in.tolerance = 0.0f;  // never converges: each limit shows one more pass
            for (int passes = 1; passes <= 25; ++passes) {
                in.max_iterations = passes;
                const float ci = solve_leaf_jmax(in).ci;
                EXPECT_LE(ci, co2);
                // Ambient CO2 of 5 ppm lies below the 10 ppm floor, so there only the upper limit
                // is checked; -inf lets every value but NaN pass.
                EXPECT_GE(ci, co2 >= 10.0f ? 10.0f : -inf) << "co2 " << co2 << " pass " << passes;
            }
        }
    }
}

TEST(LeafJmaxModel, QuantumYieldScalesTheFluorescenceYield) {
    LeafInputs in = sunlit_leaf();
    in.quantum_yield = 0.0f;
    EXPECT_EQ(solve_leaf_jmax(in).phi_f, 0.0f);
    in.quantum_yield = 0.03f;
    const float base = solve_leaf_jmax(in).phi_f;
    in.quantum_yield = 0.06f;
    EXPECT_FLOAT_EQ(solve_leaf_jmax(in).phi_f, 2.0f * base);
}

TEST(LeafJmaxModel, AgreesWithTheReferenceReading) {
    for (const LeafInputs& in : {sunlit_leaf(), dark_leaf(), warm_leaf()}) {
        const LeafPhysiologyOutputs out = solve_leaf_jmax(in);
        const tarn::test::ReferenceLeaf ref = tarn::test::reference_leaf_jmax(in);
        expect_relative(out.an, ref.an, 1e-5, "an");
        expect_relative(out.gs, ref.gs, 1e-5, "gs");
        expect_relative(out.ci, ref.ci, 1e-5, "ci");
        expect_relative(out.phi_f, ref.phi_f, 1e-5, "phi_f");
    }
}

}  // namespace
