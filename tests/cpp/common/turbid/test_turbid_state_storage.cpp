/*
 * Checks when a state token still counts as valid, and what follows for fields built on states.
 * Resolving a token and asking whether it is current must agree: the first throws with a reason
 * where the second returns false. Both depend on the token, the stored state and the resident
 * domain, so the cases disturb each of these in turn. The field store uses the same notion of
 * validity to drop fields whose state or domain has moved on.
 */
#include "common/turbid/turbid_state_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_field_storage.h"
#include "common/turbid/turbid_sorted_keys.h"
#include "turbid_store_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::failure;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::turbid::TurbidStateToken;

const std::string kStaleToken =
    "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.";
const std::string kStaleDomain = "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed.";

// Domain 5 (key 77) with its published radiation state.
struct OneState {
    TurbidDomainStorage domains;
    TurbidStateStorage states;
    TurbidStateToken token;

    OneState() {
        add_resident(domains, make_resident(5, 77));
        token = states.publish(domains.resident(5), make_candidate(4));
    }
    // Gives direct access to the stored state, bypassing publication and its checks, so that a
    // case can make it inconsistent.
    OwnedTurbidState& state() { return states.states.at(token.state_id); }
    TurbidDomainStorage::Resident& resident() { return domains.residents.at(77); }
};

TEST(TurbidStateStorage, ResolveAndIsCurrentAgreeOnStaleHandles) {
    struct Case {
        const char* what;
        std::function<void(OneState&)> change;
        std::string resolve_message;
        bool current;
    };
    // Each case changes one thing after a valid publication. The revision case sets the token to 2
    // against a stored 1, so a token ahead of the store is as stale as one behind it. Swapping two
    // sample ids keeps the same set, yet is refused because their order counts.
    const std::vector<Case> cases = {
        {"as published", [](OneState&) {}, "", true},
        {"another fingerprint", [](OneState& s) { s.token.scientific_fingerprint = 1; }, kStaleToken, false},
        {"state id 0", [](OneState& s) { s.token.state_id = 0; }, "state token id must be non-zero", false},
        {"unknown state", [](OneState& s) { s.token.state_id += 1000; }, kStaleToken, false},
        {"older state revision", [](OneState& s) { s.token.state_revision = 2; }, kStaleToken, false},
        {"permuted sample ids", [](OneState& s) { std::swap(s.state().sample_ids[0], s.state().sample_ids[1]); },
         "Turbid state stable sample ids do not match sample pool", false},
        {"domain no longer resident", [](OneState& s) { s.domains.domain_index.erase(5); }, kStaleDomain, false},
        {"resident resampled", [](OneState& s) { s.resident().accepted.sampling_revision = 9; },
         "sampling revision mismatch", false},
        {"resident transport revised", [](OneState& s) { s.resident().request.description.transport_revision = 40; },
         "transport revision mismatch", false},
    };
    for (const Case& c : cases) {
        OneState s;
        c.change(s);
        EXPECT_EQ(failure([&] { s.states.resolve(s.token, s.domains); }), c.resolve_message) << c.what;
        // Also requires that is_current does not throw on a stale token: an exception here would
        // end the test.
        EXPECT_EQ(s.states.is_current(s.token, s.domains), c.current) << c.what;
    }
    OneState s;
    // Compares addresses, because resolve has to hand out the stored state itself and not a copy.
    EXPECT_EQ(&s.states.resolve(s.token, s.domains), &s.state());
}

TEST(TurbidStateStorage, SortedKeysAscend) {
    // Unordered containers promise no iteration order, so callers that need a repeatable one go
    // through this helper.
    EXPECT_EQ(sorted_keys(std::unordered_set<uint64_t>{9, 2, 7}), (std::vector<uint64_t>{2, 7, 9}));
    // The largest unsigned key must come last; compared as a signed number it would be -1 and come
    // first.
    EXPECT_EQ(sorted_keys(std::unordered_map<uint64_t, int>{{~uint64_t{0}, 0}, {1, 0}}),
              (std::vector<uint64_t>{1, ~uint64_t{0}}));
    EXPECT_TRUE(sorted_keys(std::unordered_set<uint64_t>{}).empty());
}

TEST(TurbidFieldStorage, RetainCompatibleKeepsOnlyFieldsOfCurrentStates) {
    OneState s;
    add_resident(s.domains, make_resident(6, 78));
    const TurbidStateToken other = s.states.publish(s.domains.resident(6), make_candidate(4));
    TurbidStateToken refingerprinted = s.token;
    refingerprinted.scientific_fingerprint = 3;

    TurbidFieldStorage fields;
    // Writes both maps directly, without building a field. The domain is given apart from the
    // token, so a field can sit on a domain its token does not name.
    auto add_field = [&](uint64_t field_id, uint64_t domain_id, const TurbidStateToken& token) {
        OwnedTurbidField f;
        f.domain_id = domain_id;
        f.state = token;
        fields.fields[field_id] = f;
        fields.field_by_domain[domain_id] = field_id;
    };
    add_field(1, 5, s.token);          // current: kept
    add_field(2, 6, other);            // its domain is resampled below
    add_field(3, 9, s.token);          // domain 9 is not resident
    add_field(4, 10, refingerprinted);  // a token the state never had
    // Done after the state of domain 6 was published, so its token keeps the earlier sampling
    // revision and field 2 goes stale.
    s.domains.residents.at(78).accepted.sampling_revision = 9;

    fields.retain_compatible(s.domains, s.states);
    EXPECT_EQ(sorted_keys(fields.fields), (std::vector<uint64_t>{1}));
    // The index must be pruned along with the fields, or a domain would point to a field that is
    // gone.
    EXPECT_EQ(sorted_keys(fields.field_by_domain), (std::vector<uint64_t>{5}));
}

}  // namespace
