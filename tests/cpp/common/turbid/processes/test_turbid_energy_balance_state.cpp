/*
 * Checks the leaf temperature solver against an independent double-precision model of the same
 * heat budget, then checks how solved samples are written into a new state. Budget holds the
 * reference equation and finds its root by bisection; Branch turns the same numbers into the
 * request, owner parameters and inputs that the solver takes, so both sides solve one problem. The
 * solver tests vary the start temperature, the iteration count and the absorbed radiation. The
 * last test needs no solver: it feeds hand-written sample results to the assembly and follows each
 * number to its field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/turbid/processes/turbid_energy_balance_state.h"
#include "common/turbid/turbid_state_storage.h"
#include "turbid_process_requests.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidEnergyBalanceRequest;
using backend::TurbidEnergyBalanceOwnerParameters;
using F = backend::TurbidStateField;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One leaf budget: emissivity, sides, sensible and latent coefficients, air
// temperature and vapour pressure, ground share and flux, absorbed radiation.
struct Budget {
    // The share g comes before the fixed flux g0 here, while the owner parameters take them the
    // other way round.
    double eps, s, h, latent, ta, ea, g, g0, absorbed;

    // Written from the definitions, in double precision.
    double residual(double t) const {
        // Saturation vapour pressure in Pa over a temperature in kelvin; at 273.15 K the exponent
        // is zero and it equals 610.78.
        const double es = 610.78 * std::exp(17.27 * (t - 273.15) / (t - 273.15 + 237.3));
        const double emitted = eps * s * 5.670374419e-8 * t * t * t * t;
        // Ground heat takes the share g of net radiation plus g0. For the first case below, at
        // 289.348 K, emission is about 771, sensible heat -176, latent heat 17 and ground heat
        // -12, which add up to the 600 absorbed.
        return absorbed - emitted - h * (t - ta) - latent * (es - ea) - (g * (absorbed - emitted) + g0);
    }
    // The root in [200, 350] K by bisection.
    double root() const {
        // The root must lie inside the bracket. Without a sign change the upper bound never moves
        // and the result drifts to 350, so the tests with a budget beyond the range compare with
        // the bounds instead.
        double lo = 200.0, hi = 350.0;
        for (int i = 0; i < 100; ++i) {
            const double mid = 0.5 * (lo + hi);
            (residual(lo) * residual(mid) <= 0.0 ? hi : lo) = mid;
        }
        return lo;
    }
};

struct Branch {
    OwnedTurbidEnergyBalanceRequest request;
    TurbidEnergyBalanceOwnerParameters owner;
    physiology::SurfaceEnergyInputs inputs;

    // The inputs are computed last because they are derived from the request and the owner filled
    // in above them. Changing either afterwards would leave the inputs stale.
    Branch(const Budget& b, int32_t newton_iterations = 50) {
        request.air_temperature = static_cast<float>(b.ta);
        request.vapor_pressure = static_cast<float>(b.ea);
        request.newton_max_iterations = newton_iterations;
        request.newton_tolerance = 1e-4f;
        // Positional initialisation: the order must follow the struct's declaration, and a swap of
        // two floats would still compile.
        owner = {0,
                 0,
                 1,
                 static_cast<float>(b.eps),
                 static_cast<float>(b.s),
                 0.05f,
                 1.0f,
                 static_cast<float>(b.h),
                 static_cast<float>(b.latent),
                 static_cast<float>(b.g0),
                 static_cast<float>(b.g)};
        inputs = backend::turbid_leaf_energy_inputs(request, owner, static_cast<float>(b.absorbed));
    }
    physiology::SurfaceEnergyElement solve(float start) const {
        return backend::solve_turbid_leaf_temperature(request, inputs, start);
    }
};

TEST(TurbidLeafTemperature, NewtonFindsTheRootOfTheLeafBudget) {
    const struct {
        Budget budget;
        double kelvin;
    } cases[] = {
        {{0.97, 2, 20, 0.05, 298.15, 1500, 0.1, 5, 600}, 289.348},
        // Radiation alone: 2 sigma T^4 = 918.60 at 300 K.
        {{1, 2, 0, 0, 298.15, 1500, 0, 0, 918.60}, 300.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.budget.root(), c.kelvin, 1e-3);
        const Branch branch(c.budget);
        // The starts lie on both sides of the first root, and one is exactly the second root. With
        // steps of at most 20 K, going from 340 K to 289.3 K takes at least three iterations, well
        // within the 50 allowed.
        for (float start : {250.0f, 300.0f, 340.0f}) {
            const physiology::SurfaceEnergyElement e = branch.solve(start);
            EXPECT_NEAR(e.temperature, c.budget.root(), 2e-3) << start;
            EXPECT_EQ(e.converged, 1) << start;
            // The fluxes belong to the returned temperature.
            const physiology::SurfaceEnergyElement at =
                backend::turbid_leaf_energy_fluxes(branch.inputs, e.temperature);
            EXPECT_NEAR(at.sensible_heat, c.budget.h * (e.temperature - c.budget.ta), 1e-2);
            EXPECT_NEAR(at.emitted_longwave, c.budget.eps * c.budget.s * 5.670374419e-8 * std::pow(e.temperature, 4),
                        1e-2);
        }
    }
}

// One step at a time from far away and from where no temperature is: each
// step moves at most 20 K and the first one lands inside [200, 350] K.
TEST(TurbidLeafTemperature, StepsAreBoundedAndEveryIterateStaysInRange) {
    const Budget budget{0.97, 2, 20, 0.05, 298.15, 1500, 0.1, 5, 600};
    // A budget of one iteration makes each solve return a single Newton step, so the loop can
    // inspect every iterate.
    const Branch one_step(budget, 1);
    float t = 345.0f;
    for (int step = 0; step < 10; ++step) {
        const float next = one_step.solve(t).temperature;
        // The slack covers float rounding, as neighbouring floats near 300 are about 3e-5 apart.
        EXPECT_LE(std::fabs(next - t), 20.0f + 1e-4f);
        t = next;
    }
    // From 345 K the root is some 56 K away, so at least three of the ten steps go on the approach
    // and the rest settle it.
    EXPECT_NEAR(t, budget.root(), 2e-3);
    // From 50 K a 20 K step alone could not reach 200 K, so the range has to be enforced
    // separately from the step limit. A NaN result would fail both comparisons.
    for (float cold : {0.0f, 1e-3f, 50.0f, kNaN}) {
        const physiology::SurfaceEnergyElement e = one_step.solve(cold);
        EXPECT_GE(e.temperature, 200.0f) << cold;
        EXPECT_LE(e.temperature, 350.0f) << cold;
        EXPECT_EQ(e.converged, 0) << cold;
    }
}

// A leaf whose balance lies beyond the range sits on the bound: the two
// equal clamped iterates are no convergence.
TEST(TurbidLeafTemperature, AnIteratePinnedAtTheRangeNeverConverges) {
    // At 350 K this leaf gives off less than 5000 by emission, sensible and latent heat together,
    // so 20000 cannot be balanced; with -20000 the residual is negative even at 200 K.
    for (double absorbed : {20000.0, -20000.0}) {
        const Branch branch({0.97, 2, 20, 0.05, 298.15, 1500, 0.1, 5, absorbed});
        const physiology::SurfaceEnergyElement e = branch.solve(300.0f);
        // Exact equality holds because the result is the clamp bound itself, not a value
        // approaching it.
        EXPECT_EQ(e.temperature, absorbed > 0 ? 350.0f : 200.0f);
        EXPECT_EQ(e.converged, 0);
    }
}

// Only finite values above zero are kept. 1 K passes unchanged although it is outside the solver's
// range, since bringing it into range is left to the solver.
TEST(TurbidLeafTemperature, ASourceValueThatIsNoTemperatureStartsAtTheAirTemperature) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float source, start;
    } cases[] = {{305.0f, 305.0f}, {1.0f, 1.0f}, {0.0f, 293.0f}, {-4.0f, 293.0f}, {kNaN, 293.0f}, {inf, 293.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(backend::turbid_leaf_start_temperature(c.source, 293.0f), c.start) << c.source;
}

TEST(TurbidEnergyBalanceState, SampleResultsBecomeTheFieldsOfBothBranches) {
    const auto resident = test::make_resident(1, 10, 2, 1);
    backend::TurbidStateStorage store;
    backend::TurbidStateCandidate source_values =
        test::make_candidate(2, turbid::TurbidWorkflowStage::kStaticPhysiology);
    const turbid::TurbidStateToken source_token = store.publish(resident, std::move(source_values));
    // The values were moved into the store, so the source is read back from there; this reference
    // is valid only while the store keeps that state.
    const backend::OwnedTurbidState& source = store.states.at(source_token.state_id);
    OwnedTurbidEnergyBalanceRequest r;
    test::fill_energy_balance_request(r, resident, source_token);
    std::vector<backend::TurbidEnergyBalanceBranchFluxes> fluxes(2);
    // Each row holds sunlit then shaded temperature, the absorbed longwave shared by both, sunlit
    // and shaded pairs of sensible heat, latent heat and emission, and the convergence flag. The
    // distinct numbers make a swapped branch or field show up.
    std::vector<backend::TurbidEnergyBalanceSampleResult> results = {
        {301, 299, 400, 11, 12, 21, 22, 31, 32, 1},
        {302, 298, 410, 13, 14, 23, 24, 33, 34, 0},
    };
    const backend::TurbidStateCandidate s =
        backend::assemble_turbid_energy_balance_state(resident, r, source, fluxes, results);

    EXPECT_EQ(s.stage, turbid::TurbidWorkflowStage::kEnergyBalance);
    EXPECT_EQ(s.workflow_revision, 4u);
    EXPECT_EQ(s.scientific_fingerprint, 77u);
    EXPECT_EQ(s.owner_formulations, source.owner_formulations);
    EXPECT_EQ(s.p_sun, source.p_sun);
    EXPECT_TRUE(s.spectrum.wavelengths.empty());
    // Shortwave and APAR carry over from the source unchanged, branch by branch, because this
    // stage solves only the longwave and heat terms.
    for (F f : {F::kAbsorbedSwTop, F::kAbsorbedSwBottom, F::kAbsorbedSwDirect, F::kApar, F::kAparTotal}) {
        EXPECT_EQ(s.sunlit[f], source.sunlit[f]);
        EXPECT_EQ(s.shaded[f], source.shaded[f]);
    }
    EXPECT_EQ(s.sunlit[F::kTemperature], (std::vector<float>{301, 302}));
    EXPECT_EQ(s.shaded[F::kTemperature], (std::vector<float>{299, 298}));
    EXPECT_EQ(s.sunlit[F::kAbsorbedLwTop], (std::vector<float>{400, 410}));
    EXPECT_EQ(s.shaded[F::kAbsorbedLwTop], (std::vector<float>{400, 410}));
    EXPECT_EQ(s.sunlit[F::kSensibleHeat], (std::vector<float>{11, 13}));
    EXPECT_EQ(s.shaded[F::kSensibleHeat], (std::vector<float>{12, 14}));
    EXPECT_EQ(s.sunlit[F::kLatentHeat], (std::vector<float>{21, 23}));
    EXPECT_EQ(s.shaded[F::kLatentHeat], (std::vector<float>{22, 24}));
    EXPECT_EQ(s.sunlit[F::kEmittedLongwave], (std::vector<float>{31, 33}));
    EXPECT_EQ(s.shaded[F::kEmittedLongwave], (std::vector<float>{32, 34}));
    // The longwave absorbed on both leaf sides is booked in the top field, so the bottom one stays
    // zero and a sum of the two does not count it twice. The physiology fields are zero too.
    for (F f : {F::kAbsorbedLwBottom, F::kAn, F::kGs, F::kCi, F::kPhiF}) {
        EXPECT_EQ(s.sunlit[f], std::vector<float>(2, 0.0f));
        EXPECT_EQ(s.shaded[f], std::vector<float>(2, 0.0f));
    }
    // A sample has one flag for both branches, so an unsettled sample marks its sunlit and shaded
    // leaf alike.
    EXPECT_EQ(s.sunlit.converged, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(s.shaded.converged, (std::vector<uint8_t>{1, 0}));

    // One result is now left for two samples, while the fluxes still match; the mismatch must be
    // refused rather than leave a sample unfilled.
    results.pop_back();
    EXPECT_EQ(
        test::failure([&] { backend::assemble_turbid_energy_balance_state(resident, r, source, fluxes, results); }),
        "Turbid energy-balance state shape mismatch");
}

}  // namespace
