/*
 * Checks the SCOPE leaf solver: which inputs it refuses, its rates at the reference temperature,
 * and the physical balances its root must satisfy. The shared leaf fixtures are first adapted by
 * scope_leaf, then solved and compared with identities between the output fields or with a
 * separate reference solver. Its contract differs from the Jmax model's: zero iterations or a zero
 * tolerance are failures here, and ci may rise above ambient.
 */
#include "common/physiology/leaf_scope_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "leaf_inputs_fixture.h"
#include "leaf_model_reference.h"

namespace {

using namespace tarn::physiology;
using tarn::test::dark_leaf;
using tarn::test::sunlit_leaf;
using tarn::test::warm_leaf;

// Works on a copy, so the caller's leaf keeps its settings. Setting jmax25 to zero shows that the
// solver gets by without it, and 100 is the largest iteration limit it accepts, since 101 is among
// the refused inputs below.
LeafInputs scope_leaf(LeafInputs in) {
    in.formulation = static_cast<uint8_t>(LeafFormulation::scope);
    in.jmax25 = 0.0f;
    in.max_iterations = 100;
    return in;
}

// The failure test sees only the fields listed here, so a new float output has to be added for its
// NaN to be checked.
std::vector<float> float_fields(const LeafPhysiologyOutputs& o) {
    return {o.an, o.gs, o.ci, o.phi_f, o.ag, o.vc, o.ve, o.vs, o.vcmax, o.rd, o.je, o.ja, o.ps,
            o.kn, o.npq, o.qe, o.qq, o.fo, o.fm, o.fo0, o.fm0, o.eta, o.fluorescence, o.residual};
}

TEST(LeafScopeModel, UnusableInputsGiveTheFailureRecord) {
    struct Case {
        const char* what;
        std::function<void(LeafInputs&)> change;
    };
    const std::vector<Case> cases = {
        {"max_iterations 0", [](LeafInputs& in) { in.max_iterations = 0; }},
        {"max_iterations 101", [](LeafInputs& in) { in.max_iterations = 101; }},
        {"negative rd25", [](LeafInputs& in) { in.rd25 = -0.1f; }},
        {"zero oxygen", [](LeafInputs& in) { in.oxygen = 0.0f; }},
        {"zero vapour pressure", [](LeafInputs& in) { in.vapor_pressure = 0.0f; }},
        {"zero tolerance", [](LeafInputs& in) { in.tolerance = 0.0f; }},
        {"NaN apar", [](LeafInputs& in) { in.apar = NAN; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh usable leaf, so a failure can come only from the one input
        // that was changed.
        LeafInputs in = scope_leaf(sunlit_leaf());
        c.change(in);
        const LeafPhysiologyOutputs out = solve_leaf_scope(in);
        for (float v : float_fields(out)) EXPECT_TRUE(std::isnan(v)) << c.what;
        EXPECT_EQ(out.converged, 0) << c.what;
        EXPECT_EQ(out.iterations, 0) << c.what;
    }
}

TEST(LeafScopeModel, InhibitionIsOneAt298K) {
    for (float s : {0.0f, 485.0f, 490.0f, 650.0f})
        for (float h : {0.0f, 149250.0f, 150650.0f, 220000.0f})
            EXPECT_FLOAT_EQ(scope_high_temperature_inhibition(298.15f, s, h), 1.0f) << s << " " << h;
    // Above the reference temperature the factor must drop, which rules out a function that simply
    // returns 1 everywhere.
    EXPECT_LT(scope_high_temperature_inhibition(318.15f, 485.0f, 149250.0f), 0.9f);
}

TEST(LeafScopeModel, RatesAt298KAreTheir25DegreeValues) {
    const LeafPhysiologyOutputs out = solve_leaf_scope(scope_leaf(sunlit_leaf()));
    ASSERT_EQ(out.converged, 1);
    EXPECT_FLOAT_EQ(out.vcmax, 60.0f);
    EXPECT_FLOAT_EQ(out.rd, 1.2f);
    // At 25 degrees C vs is half of vcmax: 60 / 2 = 30.
    EXPECT_FLOAT_EQ(out.vs, 30.0f);
}

// The root is a fixed point of the Ball-Berry step, and the conductance
// carries the assimilation through the stomata: An = gs (Cs - ci) / 1.6.
TEST(LeafScopeModel, RootClosesTheBallBerryStepAndTheDiffusion) {
    for (const LeafInputs& leaf : {sunlit_leaf(), warm_leaf()}) {
        const LeafInputs in = scope_leaf(leaf);
        const LeafPhysiologyOutputs out = solve_leaf_scope(in);
        ASSERT_EQ(out.converged, 1);
        EXPECT_LE(std::fabs(out.residual), 1e-7f);
        EXPECT_LE(out.iterations, in.max_iterations);
        // The conductance and ci are reported separately, so this ties them together: a gs left
        // over from an earlier iterate than ci would break the balance.
        EXPECT_NEAR(out.an, out.gs * (in.co2 - out.ci) / 1.6f, 1e-3f * std::fabs(out.an));
        EXPECT_FLOAT_EQ(out.an, out.ag - out.rd);
        EXPECT_FLOAT_EQ(out.fluorescence, out.phi_f * in.apar);
    }
}

// In the dark the leaf only respires: the stomata sit at the intercept and
// the CO2 inside rises above ambient by 1.6 Rd / b0.
TEST(LeafScopeModel, DarkLeafRespiresThroughClosedStomata) {
    const LeafInputs in = scope_leaf(dark_leaf());
    const LeafPhysiologyOutputs out = solve_leaf_scope(in);
    ASSERT_EQ(out.converged, 1);
    EXPECT_FLOAT_EQ(out.an, -in.rd25);
    EXPECT_NEAR(out.gs, in.ball_berry_intercept, 1e-4f * in.ball_berry_intercept);
    // Unlike in the Jmax model, ci is not capped at ambient. As an example, rd25 = 1.2 and an
    // intercept of 0.01 would put it 1.6 x 1.2 / 0.01 = 192 ppm higher.
    EXPECT_NEAR(out.ci, in.co2 + 1.6f * in.rd25 / in.ball_berry_intercept, 0.2f);
    EXPECT_EQ(out.je, 0.0f);
    EXPECT_EQ(out.kn, 0.0f);
    // With kn at zero the denominator keeps only three terms, giving 4 / 4.9238 = 0.812.
    EXPECT_FLOAT_EQ(out.ps, 4.0f / (0.05f + 0.8738f + 4.0f));
}

TEST(LeafScopeModel, ZeroQuantumYieldSwitchesOnlyTheFluorescenceOff) {
    LeafInputs in = scope_leaf(sunlit_leaf());
    const LeafPhysiologyOutputs on = solve_leaf_scope(in);
    in.quantum_yield = 0.0f;
    const LeafPhysiologyOutputs off = solve_leaf_scope(in);
    ASSERT_EQ(off.converged, 1);
    EXPECT_EQ(off.phi_f, 0.0f);
    EXPECT_EQ(off.fluorescence, 0.0f);
    EXPECT_GT(on.phi_f, 0.0f);
    // Exact equality is intended: the yield must not enter the solve at all, not even through
    // rounding. The first entry names std::pair so that the list's element type can be deduced.
    for (const auto& [a, b] : {std::pair{on.kn, off.kn}, {on.npq, off.npq}, {on.qe, off.qe}, {on.qq, off.qq},
                               {on.fo, off.fo}, {on.fm, off.fm}, {on.eta, off.eta}, {on.an, off.an}}) {
        // Two equal infinities would pass the comparison below, so finiteness is checked
        // separately.
        EXPECT_TRUE(std::isfinite(b));
        EXPECT_EQ(a, b);
    }
    // The Jmax model's scale does not apply: any positive yield switches the
    // same fluorescence on.
    in.quantum_yield = 1.0f;
    EXPECT_EQ(solve_leaf_scope(in).phi_f, on.phi_f);
}

TEST(LeafScopeModel, AgreesWithTheReferenceReading) {
    for (const LeafInputs& leaf : {sunlit_leaf(), dark_leaf(), warm_leaf()}) {
        const LeafInputs in = scope_leaf(leaf);
        const LeafPhysiologyOutputs out = solve_leaf_scope(in);
        const tarn::test::ReferenceLeaf ref = tarn::test::reference_leaf_scope(in);
        ASSERT_EQ(out.converged, 1);
        const float pairs[][2] = {{out.an, ref.an}, {out.gs, ref.gs}, {out.ci, ref.ci}, {out.phi_f, ref.phi_f}};
        // The bound is relative, 0.1 percent of the reference value, which is looser than the 1e-5
        // used for the Jmax model.
        for (const auto& p : pairs) EXPECT_NEAR(p[0], p[1], 1e-3f * std::fabs(p[1])) << leaf.apar;
    }
}

}  // namespace
