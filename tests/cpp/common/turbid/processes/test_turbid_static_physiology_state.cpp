/*
 * Checks how a stored radiation state and a request with leaf parameters become a static
 * physiology state, and how that state's identity is verified once stored. RadiationFixture
 * publishes a radiation state with known light. A test then edits the request, or the stored
 * source, and calls solve(), which stamps the request's fingerprint and assembles the candidate;
 * edits therefore come before solve(). The last two tests publish the candidate into the same
 * store and then break the state, its token or the domains to see what the identity check reports.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/physiology/leaf_models.h"
#include "common/turbid/processes/turbid_static_physiology_state.h"
#include "turbid_process_requests.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidStaticPhysiologyRequest;
using backend::TurbidStateCandidate;
using F = backend::TurbidStateField;

// What the leaf model computes. For an inactive owner these fields stay zero.
constexpr F kLeafFields[] = {F::kAn, F::kGs, F::kCi, F::kPhiF};
// The light of the source state, which must arrive in the new state unchanged, for inactive owners
// too.
constexpr F kRadiationFields[] = {F::kAbsorbedSwTop, F::kAbsorbedSwBottom, F::kAbsorbedSwDirect, F::kApar,
                                  F::kAparTotal};

// A stored radiation state of `resident`: apar 400 + 100 k (sunlit) and
// 100 + 10 k (shaded) on sample k, except that every owner's samples repeat
// the first owner's.
struct RadiationFixture {
    backend::TurbidDomainStorage::Resident resident;
    // Tests with a non-const fixture edit the published state in here directly, which bypasses the
    // checks made on publication.
    backend::TurbidStateStorage store;
    turbid::TurbidStateToken token;

    // Makes owners * budget samples, with each owner's samples lying next to each other.
    explicit RadiationFixture(uint64_t owners, uint32_t budget = 2)
        : resident(test::make_resident(1, 10, owners, budget)) {
        const std::size_t n = resident.accepted.samples.size();
        TurbidStateCandidate c = test::make_candidate(n, turbid::TurbidWorkflowStage::kRadiation);
        for (std::size_t k = 0; k < n; ++k) {
            // The position within the owner, not the overall index. With a budget of 2, sample 3
            // has j = 1 and gets 500 sunlit and 110 shaded, the same as sample 1.
            const float j = static_cast<float>(k % budget);
            c.sunlit[F::kApar][k] = 400.0f + 100.0f * j;
            c.shaded[F::kApar][k] = 100.0f + 10.0f * j;
        }
        token = store.publish(resident, std::move(c));
    }
    // Looked up afresh on each call, so it shows any edit a test has made to the stored state.
    const backend::OwnedTurbidState& state() const { return store.states.at(token.state_id); }

    // The request is not const because its fingerprint is written here. The source state is passed
    // directly, without resolving the token against the store.
    TurbidStateCandidate solve(OwnedTurbidStaticPhysiologyRequest& r) const {
        // Computed last, so that it covers whatever the test changed in the request beforehand.
        r.view.environment_fingerprint = backend::turbid_static_physiology_fingerprint(r.view);
        return backend::assemble_turbid_static_physiology_state(resident, r, state());
    }
};

TEST(TurbidStaticPhysiologyState, ActivityAndFluorescenceDecideWhatEachOwnerReports) {
    const RadiationFixture radiation(3);
    OwnedTurbidStaticPhysiologyRequest r;
    test::fill_static_physiology_request(r, radiation.resident, radiation.token);
    r.owners[1].fluorescent = 0;
    r.owners[2].active = 0;
    // These differ from the 300 and 295 of the other owners, so the checks below can tell that an
    // inactive owner keeps its own temperatures.
    r.owners[2].temperature_sunlit = 310.0f;
    r.owners[2].temperature_shaded = 290.0f;
    const TurbidStateCandidate s = radiation.solve(r);
    const backend::OwnedTurbidState& source = radiation.state();

    EXPECT_EQ(s.stage, turbid::TurbidWorkflowStage::kStaticPhysiology);
    EXPECT_EQ(s.scientific_fingerprint, r.view.environment_fingerprint);
    EXPECT_EQ(s.owner_formulations, (std::vector<uint8_t>{0, 0, 0}));
    // Sunlit probability and spectrum are carried over from the radiation state rather than
    // recomputed.
    EXPECT_EQ(s.p_sun, source.p_sun);
    EXPECT_EQ(s.spectrum.sunlit, source.spectrum.sunlit);
    for (std::size_t k = 0; k < 6; ++k) {
        for (F f : kRadiationFields) {
            EXPECT_EQ(s.sunlit[f][k], source.sunlit[f][k]);
            EXPECT_EQ(s.shaded[f][k], source.shaded[f][k]);
        }
        // This holds for all six samples: those of the inactive owner count as converged although
        // nothing was solved for them.
        EXPECT_EQ(s.sunlit.converged[k], 1);
        EXPECT_EQ(s.shaded.converged[k], 1);
        for (F f : {F::kAbsorbedLwTop, F::kSensibleHeat, F::kLatentHeat, F::kEmittedLongwave})
            EXPECT_EQ(s.sunlit[f][k] + s.shaded[f][k], 0.0f);
    }
    // Owner 0: solved on both sides, fluorescent.
    EXPECT_GT(s.sunlit[F::kAn][0], s.shaded[F::kAn][0]);
    EXPECT_GT(s.sunlit[F::kPhiF][0], 0.0f);
    EXPECT_EQ(s.sunlit[F::kTemperature][0], 300.0f);
    EXPECT_EQ(s.shaded[F::kTemperature][0], 295.0f);
    // Owner 1 sees the same light as owner 0: the same leaves without fluorescence.
    for (std::size_t k : {2, 3}) {
        for (F f : {F::kAn, F::kGs, F::kCi}) {
            // Sample k - 2 is the one at the same position in owner 0, with the same light. Exact
            // equality shows that switching off fluorescence does not disturb the rest of the
            // solution.
            EXPECT_EQ(s.sunlit[f][k], s.sunlit[f][k - 2]);
            EXPECT_EQ(s.shaded[f][k], s.shaded[f][k - 2]);
        }
        EXPECT_EQ(s.sunlit[F::kPhiF][k], 0.0f);
        EXPECT_EQ(s.shaded[F::kPhiF][k], 0.0f);
    }
    // Owner 2 photosynthesises nothing but keeps its temperatures and light.
    for (std::size_t k : {4, 5}) {
        for (F f : kLeafFields) EXPECT_EQ(s.sunlit[f][k] + s.shaded[f][k], 0.0f);
        EXPECT_EQ(s.sunlit[F::kTemperature][k], 310.0f);
        EXPECT_EQ(s.shaded[F::kTemperature][k], 290.0f);
    }
}

TEST(TurbidStaticPhysiologyState, EqualLightAndTemperaturesGiveEqualSides) {
    RadiationFixture radiation(2);
    // A reference into the store, so the edit below reaches the state that solve() reads.
    backend::OwnedTurbidState& source = radiation.store.states.at(radiation.token.state_id);
    source.shaded[F::kApar] = source.sunlit[F::kApar];
    OwnedTurbidStaticPhysiologyRequest r;
    test::fill_static_physiology_request(r, radiation.resident, radiation.token);
    // With the light already equal, temperature is the remaining input that differs between the
    // two sides.
    for (auto& o : r.owners) o.temperature_shaded = o.temperature_sunlit;
    const TurbidStateCandidate s = radiation.solve(r);
    // Whole arrays are compared exactly, so both sides have to go through the same calculation.
    for (F f : kLeafFields) EXPECT_EQ(s.sunlit[f], s.shaded[f]);
}

TEST(TurbidStaticPhysiologyState, EachOwnerIsSolvedByTheModelOfItsFormulation) {
    const RadiationFixture radiation(2);
    OwnedTurbidStaticPhysiologyRequest r;
    test::fill_static_physiology_request(r, radiation.resident, radiation.token);
    // Formulation 0 is solved by solve_leaf_scope and formulation 1 by solve_leaf_jmax, as the
    // helper below does.
    r.owners[1].formulation = 1;
    r.owners[1].jmax25 = 120.0f;
    // Owner 1 alone gets this value, so reading the environment with the wrong owner's index would
    // change the result.
    r.co2[1] = 380.0f;
    const TurbidStateCandidate s = radiation.solve(r);
    EXPECT_EQ(s.owner_formulations, (std::vector<uint8_t>{0, 1}));

    // The leaf each model makes of the owner's parameters, environment and the sample's light.
    auto leaf = [&](std::size_t owner, float apar, float temperature) {
        const auto& o = r.owners[owner];
        // Filled by position, so the order here has to follow the declaration of LeafInputs.
        physiology::LeafInputs in{apar,
                                  temperature,
                                  r.co2[owner],
                                  r.relative_humidity[owner],
                                  o.vcmax25,
                                  o.jmax25,
                                  o.rd25,
                                  o.ball_berry_slope,
                                  o.ball_berry_intercept,
                                  o.quantum_yield,
                                  100,
                                  1e-3f,
                                  o.formulation,
                                  r.pressure[owner],
                                  r.oxygen[owner],
                                  r.vapor_pressure[owner]};
        return o.formulation == 0 ? physiology::solve_leaf_scope(in) : physiology::solve_leaf_jmax(in);
    };
    // Sample 1 is the last of owner 0 and sample 2 the first of owner 1, so an owner index that is
    // off by one sample shows here.
    for (std::size_t k : {1, 2}) {
        const std::size_t owner = k / 2;
        const auto sunlit = leaf(owner, radiation.state().sunlit[F::kApar][k], 300.0f);
        const auto shaded = leaf(owner, radiation.state().shaded[F::kApar][k], 295.0f);
        // The four checks cover each leaf field once, two on the sunlit side and two on the shaded
        // one, and expect the very value the model returns.
        EXPECT_EQ(s.sunlit[F::kAn][k], sunlit.an) << k;
        EXPECT_EQ(s.sunlit[F::kCi][k], sunlit.ci) << k;
        EXPECT_EQ(s.shaded[F::kGs][k], shaded.gs) << k;
        EXPECT_EQ(s.shaded[F::kPhiF][k], shaded.phi_f) << k;
    }
    // Samples 1 and 3 both have 500 sunlit, so the difference comes from the owners and not from
    // the light.
    EXPECT_NE(s.sunlit[F::kAn][1], s.sunlit[F::kAn][3]);
}

TEST(TurbidStaticPhysiologyState, ALeafThatDoesNotConvergeFailsTheWholeState) {
    const RadiationFixture radiation(2);
    OwnedTurbidStaticPhysiologyRequest r;
    test::fill_static_physiology_request(r, radiation.resident, radiation.token);
    // One iteration is too few for these leaves to converge.
    r.view.max_iterations = 1;
    EXPECT_EQ(test::runtime_failure([&] { radiation.solve(r); }),
              "Turbid static physiology did not converge. No fallback was performed.");
    // An inactive owner is never solved.
    for (auto& o : r.owners) o.active = 0;
    // The limit is still one iteration, so the run can only get through because inactive owners
    // are skipped.
    EXPECT_NO_THROW(radiation.solve(r));
}

TEST(TurbidStaticPhysiologyState, TheSourceMustBeARadiationStateOfTheDomain) {
    RadiationFixture radiation(2);
    OwnedTurbidStaticPhysiologyRequest r;
    test::fill_static_physiology_request(r, radiation.resident, radiation.token);
    backend::OwnedTurbidState& source = radiation.store.states.at(radiation.token.state_id);
    // Only the stage in the stored token changes; the light itself is still that of a radiation
    // state.
    source.token.stage = turbid::TurbidWorkflowStage::kEnergyBalance;
    EXPECT_EQ(test::failure([&] { radiation.solve(r); }),
              "StaticPhysiology requires a compatible radiation-state token");
    // Restored first, so that the next refusal can only come from the sample count.
    source.token.stage = turbid::TurbidWorkflowStage::kRadiation;
    // Three ids remain for the domain's four samples.
    source.sample_ids.pop_back();
    EXPECT_EQ(test::failure([&] { radiation.solve(r); }), "StaticPhysiology radiation state sample count mismatch");
}

TEST(TurbidStaticPhysiologyState, TheStoredResultMustCarryItsScientificIdentity) {
    RadiationFixture radiation(2);
    OwnedTurbidStaticPhysiologyRequest r;
    test::fill_static_physiology_request(r, radiation.resident, radiation.token);
    backend::TurbidDomainStorage domains;
    test::add_resident(domains, radiation.resident);
    // The new state goes into the store that already holds its source, for the same domain.
    const turbid::TurbidStateToken token = radiation.store.publish(radiation.resident, radiation.solve(r));
    EXPECT_NO_THROW(backend::check_turbid_static_physiology_identity(radiation.store, token, domains));
    // The radiation token was valid until the physiology state was published for the same domain.
    // From then on it is refused as stale, before its stage is looked at.
    EXPECT_EQ(test::failure(
                  [&] { backend::check_turbid_static_physiology_identity(radiation.store, radiation.token, domains); }),
              "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.");
    // The states handled here use formulations 0 and 1. Writing to the store directly gets a 2
    // past publication, so that the identity check has to find it.
    radiation.store.states.at(token.state_id).owner_formulations = {0, 2};
    EXPECT_EQ(test::failure([&] { backend::check_turbid_static_physiology_identity(radiation.store, token, domains); }),
              "StaticPhysiology native scientific identity mismatch");
}

TEST(TurbidStaticPhysiologyState, EveryBrokenIdentityOfTheStoredResultIsRefused) {
    // Each row breaks one rule of the staged state (its token edited alike
    // where the row says so) and names what the check reports.
    using State = backend::OwnedTurbidState;
    using Token = turbid::TurbidStateToken;
    const std::string stale = "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.";
    const std::string identity = "StaticPhysiology native scientific identity mismatch";
    struct Row {
        const char* name;
        // Receives the stored state, the caller's copy of the token and the resident domains, so a
        // row can break one of them or several together.
        std::function<void(State&, Token&, backend::TurbidDomainStorage&)> edit;
        std::string message;
    };
    // Where token and stored state disagree, the check already stops with the stale message. Rows
    // aimed at a later rule therefore change both alike.
    const std::vector<Row> rows = {
        {"token revision differs", [](State&, Token& t, auto&) { t.state_revision += 1; }, stale},
        {"token fingerprint differs", [](State&, Token& t, auto&) { t.scientific_fingerprint += 1; }, stale},
        {"domain not resident", [](State&, Token&, backend::TurbidDomainStorage& d) { d = {}; },
         "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed."},
        {"formulation 2", [](State& s, Token&, auto&) { s.owner_formulations = {0, 2}; }, identity},
        // The store's own rules refuse these two first.
        {"one formulation short", [](State& s, Token&, auto&) { s.owner_formulations = {0}; },
         "TurbidState formulation identity mismatch"},
        {"fingerprint 0",
         [](State& s, Token& t, auto&) { s.token.scientific_fingerprint = t.scientific_fingerprint = 0; },
         "static-physiology state token scientific fingerprint is zero"},
        {"radiation stage",
         [](State& s, Token& t, auto&) { s.token.stage = t.stage = turbid::TurbidWorkflowStage::kRadiation; },
         identity},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh store and request, so one row's damage cannot reach the
        // next.
        RadiationFixture radiation(2);
        OwnedTurbidStaticPhysiologyRequest r;
        test::fill_static_physiology_request(r, radiation.resident, radiation.token);
        backend::TurbidDomainStorage domains;
        test::add_resident(domains, radiation.resident);
        // Kept as a non-const copy because some rows edit the token.
        Token token = radiation.store.publish(radiation.resident, radiation.solve(r));
        row.edit(radiation.store.states.at(token.state_id), token, domains);
        const std::string message =
            test::failure([&] { backend::check_turbid_static_physiology_identity(radiation.store, token, domains); });
        // If the check accepted the state, the message would be empty and match no row.
        EXPECT_EQ(message, row.message) << row.name;
    }
}

}  // namespace
