/*
 * Checks how publishing a candidate for a resident domain changes the state store. The first
 * publication for a domain draws a new state identifier at revision 1. Later ones keep that
 * identifier and either return the stored token or raise the revision, depending on whether the
 * content changed. Candidates that break a rule are refused with a set message, and the store must
 * then equal a copy taken beforehand. The tests share one identifier counter, so they compare
 * identifiers relative to a value read from it just before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_identifiers.h"
#include "common/turbid/turbid_state_storage.h"
#include "turbid_store_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::failure;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::turbid::TurbidStateToken;
using tarn::turbid::TurbidWorkflowStage;

// Reads the counter without advancing it, so the value is the identifier the next new state will
// get.
uint64_t next_state_identifier() { return tarn::turbid::turbid_identifier_spaces().state.load(); }

// Everything a publication could change, compared field by field.
void expect_same_store(const TurbidStateStorage& a, const TurbidStateStorage& b) {
    ASSERT_EQ(a.domain_index, b.domain_index);
    // Equal sizes make the one-way walk below enough: if each identifier of a is also in b, b can
    // hold no extra one.
    ASSERT_EQ(a.states.size(), b.states.size());
    for (const auto& [id, state] : a.states) {
        const OwnedTurbidState& other = b.states.at(id);
        EXPECT_EQ(state.token, other.token);
        EXPECT_EQ(state.sample_ids, other.sample_ids);
        EXPECT_EQ(state.sample_weights, other.sample_weights);
        EXPECT_EQ(state.p_sun, other.p_sun);
        EXPECT_EQ(state.sunlit.fields, other.sunlit.fields);
        EXPECT_EQ(state.shaded.converged, other.shaded.converged);
        EXPECT_EQ(state.spectrum.sunlit, other.spectrum.sunlit);
        EXPECT_EQ(state.owner_formulations, other.owner_formulations);
    }
}

// Starting point of the later tests: domain 5, stored under key 77, with one radiation state at
// revision 1 whose token is kept for comparison.
struct Published {
    TurbidDomainStorage domains;
    TurbidStateStorage states;
    TurbidStateToken token;

    Published() {
        add_resident(domains, make_resident(5, 77));
        token = states.publish(domains.resident(5), make_candidate(4));
    }
    TurbidStateToken publish(TurbidStateCandidate c) { return states.publish(domains.resident(5), std::move(c)); }
};

TEST(TurbidStatePublication, FirstStatesDrawIdentifiersAndStartAtRevisionOne) {
    TurbidDomainStorage domains;
    add_resident(domains, make_resident(5, 77));
    add_resident(domains, make_resident(6, 78));
    TurbidStateStorage states;
    // Must be read before the first publication, which takes this value; the second domain then
    // gets the one after it.
    const uint64_t first_id = next_state_identifier();
    const TurbidStateToken a = states.publish(domains.resident(5), make_candidate(4, TurbidWorkflowStage::kGeneric));
    const TurbidStateToken b = states.publish(domains.resident(6), make_candidate(4));
    EXPECT_EQ(a.state_id, first_id);
    EXPECT_EQ(b.state_id, first_id + 1);
    EXPECT_EQ(a.state_revision, 1u);
    EXPECT_EQ(a.stage, TurbidWorkflowStage::kGeneric);
    // The token carries the resident's revisions and the candidate's identity.
    EXPECT_EQ(a.domain_id, 5u);
    // The fixture's revisions all differ, so a token that took one in place of another would fail
    // here.
    EXPECT_EQ(a.domain_revisions(), (tarn::turbid::TurbidDomainRevisions{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(a.sampling_revision, 8u);
    EXPECT_EQ(a.workflow_revision, 1u);
    // The index leads from a domain to its one state, which is how a later publication finds the
    // identifier to reuse.
    EXPECT_EQ(states.domain_index.at(6), b.state_id);
    const OwnedTurbidState& stored = states.states.at(a.state_id);
    EXPECT_EQ(stored.sample_ids, (std::vector<uint64_t>{1000, 1001, 1002, 1003}));
    EXPECT_EQ(stored.sample_weights, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_FALSE(stored.device_resident);
}

TEST(TurbidStatePublication, IdenticalCandidateKeepsTheStoredState) {
    Published p;
    // Taken after the fixture has published, so an unchanged counter shows that republishing drew
    // no identifier.
    const uint64_t next_id = next_state_identifier();
    const TurbidStateStorage before = p.states;
    EXPECT_EQ(p.publish(make_candidate(4)), p.token);
    EXPECT_EQ(next_state_identifier(), next_id);
    expect_same_store(p.states, before);

    TurbidStateCandidate zero_sign = make_candidate(4);
    // The comparison goes by value: a bytewise one would see a different sign bit and raise the
    // revision to 2.
    zero_sign.sunlit.fields[0][0] = -0.0f;  // equals 0.0
    EXPECT_EQ(p.publish(std::move(zero_sign)), p.token);
}

TEST(TurbidStatePublication, ChangedCandidateRaisesTheRevisionUnderTheSameIdentifier) {
    Published p;
    TurbidStateCandidate c = make_candidate(4);
    c.p_sun[2] = 0.5f;
    const TurbidStateToken next = p.publish(std::move(c));
    EXPECT_EQ(next.state_id, p.token.state_id);
    EXPECT_EQ(next.state_revision, 2u);
    EXPECT_EQ(p.states.states.size(), 1u);
    EXPECT_EQ(p.states.states.at(next.state_id).p_sun[2], 0.5f);
    // The first token still says revision 1 while the store holds 2, so replacing the content
    // makes earlier tokens stale.
    EXPECT_FALSE(p.states.is_current(p.token, p.domains));

    // A stored state that no longer fits its resident is replaced, not refused.
    p.domains.residents.at(77) = make_resident(5, 77, 2, 2, 50);
    // The resident now has sample ids from 1050 while the stored state still has those from 1000.
    // Publishing must not demand that the old state resolves, or a resampled domain could never
    // get a new one.
    const TurbidStateToken resampled = p.publish(make_candidate(4));
    EXPECT_EQ(resampled.state_id, p.token.state_id);
    // Revision 1 came from the fixture, 2 from the p_sun change and 3 from this publication; the
    // count goes on across a resampling.
    EXPECT_EQ(resampled.state_revision, 3u);
    // The same make_candidate(4) gave 1000 before, so the ids come from the resident and not from
    // the candidate.
    EXPECT_EQ(p.states.states.at(resampled.state_id).sample_ids[0], 1050u);

    // Puts the stored revision at the largest 64-bit value. One more step would wrap to 0, which a
    // token may not carry, so publication has to throw instead.
    p.states.states.at(resampled.state_id).token.state_revision = ~uint64_t{0};
    TurbidStateCandidate another = make_candidate(4);
    // The content has to differ, because an identical candidate keeps its revision and would not
    // reach the overflow.
    another.p_sun[0] = 0;
    EXPECT_EQ(failure([&] { p.publish(std::move(another)); }), "overflow: Turbid state revision overflow");
}

TEST(TurbidStatePublication, RefusalsLeaveTheStoreUnchanged) {
    using C = TurbidStateCandidate;
    struct Case {
        const char* what;
        std::function<void(C&)> change;
        // The expected text from failure(), which is empty when nothing is thrown; an empty
        // message therefore marks a candidate that must be accepted.
        std::string message;
    };
    // Each entry breaks a valid four-sample radiation candidate in one way. For p_sun, nextafter
    // gives the smallest float above 1, about 1.00000012, so the upper limit has no tolerance. NaN
    // compares false with both limits, so a check written only as "below 0 or above 1" would let
    // it through.
    const std::vector<Case> cases = {
        {"three p_sun values", [](C& c) { c.p_sun.pop_back(); }, "Turbid p_sun count mismatch"},
        {"a short shaded field", [](C& c) { c.shaded.fields[13].pop_back(); },
         "Turbid state field count mismatch: emitted_longwave"},
        {"wavelengths without widths", [](C& c) { c.spectrum.band_widths.clear(); },
         "Turbid radiation wavelength/band-width count mismatch"},
        {"stage 4", [](C& c) { c.stage = static_cast<TurbidWorkflowStage>(4); }, "reserved Turbid workflow stage"},
        {"workflow revision 0", [](C& c) { c.workflow_revision = 0; }, "workflow revision must be non-zero"},
        {"radiation without spectrum", [](C& c) { c.spectrum = {}; }, "radiation-stage TurbidState requires spectral state"},
        {"static physiology with fingerprint 0",
         [](C& c) {
             // Rebuilt for the new stage rather than relabelled, so that the zero fingerprint is
             // the only thing wrong with it.
             c = make_candidate(4, TurbidWorkflowStage::kStaticPhysiology);
             c.scientific_fingerprint = 0;
         },
         "static-physiology TurbidState owner identity mismatch"},
        {"static physiology with one formulation",
         [](C& c) {
             c = make_candidate(4, TurbidWorkflowStage::kStaticPhysiology);
             // Leaves one formulation for a domain with two owners.
             c.owner_formulations.pop_back();
         },
         "static-physiology TurbidState owner identity mismatch"},
        {"p_sun 1.0000001", [](C& c) { c.p_sun[1] = std::nextafter(1.0f, 2.0f); }, "p_sun must be within [0, 1]"},
        {"p_sun NaN", [](C& c) { c.p_sun[1] = NAN; }, "p_sun must be within [0, 1]"},
        {"p_sun below 0", [](C& c) { c.p_sun[3] = -0.25f; }, "p_sun must be within [0, 1]"},
        {"p_sun 1.0 and -0.0", [](C& c) {
             // Both limits belong to the range, and -0.0 passes because it is not less than 0.
             c.p_sun[0] = 1.0f;
             c.p_sun[1] = -0.0f;
         },
         ""},
    };
    for (const Case& c : cases) {
        // A new store for each case, so that no result depends on the cases before it.
        Published p;
        const TurbidStateStorage before = p.states;
        TurbidStateCandidate candidate = make_candidate(4);
        c.change(candidate);
        EXPECT_EQ(failure([&] { p.publish(std::move(candidate)); }), c.message) << c.what;
        // Only refusals must leave the store as it was; an accepted candidate may replace the
        // stored state.
        if (!c.message.empty()) expect_same_store(p.states, before);
    }
}

}  // namespace
