/*
 * Exercises the life of a stored turbid field: build it from a published state, resolve it by
 * token, rebuild it, and lose it when the state changes. A state has to be published before a
 * field can be built on it, and the field token carries the state token inside. Changes are made
 * on a copy of the storage, which a commit then swaps into the scene as a whole or not at all. Two
 * scene counters tell the outcomes apart: one counts new or revised fields, the other successful
 * commits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_field_commit.h"
#include "turbid_field_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::failure;
using tarn::test::FieldScene;
using tarn::test::kFieldDomain;
using tarn::test::make_candidate;
using tarn::test::runtime_failure;
using tarn::turbid::TurbidStateToken;
using tarn::turbid::TurbidWorkflowStage;

const std::string kStaleField =
    "Stale TurbidField token belongs to another scene/domain/state. No fallback was performed.";
const std::string kStaleState =
    "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.";

// The pair is {generations, commits}, the order in which the expectations below list their
// numbers.
std::pair<uint64_t, uint64_t> counters(const FieldScene& s) {
    return {s.scene.field_counters.generation_count, s.scene.field_counters.commit_count};
}

// Edits one member of a good token at a time. The message shows which check refused it: the
// field's own comparison runs first, and only what passes it reaches the check of the state.
TEST(TurbidFieldStorage, ResolvesOnlyTheStoredFieldOfTheStoredState) {
    FieldScene s;
    const TurbidFieldToken token = s.build(s.publish(make_candidate(s.sample_count(), TurbidWorkflowStage::kGeneric)));
    // Comparing addresses shows that the token resolves to the stored element itself and not to a
    // copy.
    EXPECT_EQ(&s.field(token), &s.scene.fields.fields.at(token.field_id));

    struct Case {
        const char* name;
        void (*edit)(TurbidFieldToken&);
        // A reference is enough here, as both messages live at namespace scope and outlast the
        // table.
        const std::string& message;
    };
    const std::vector<Case> cases = {
        {"field id 0", [](TurbidFieldToken& t) { t.field_id = 0; }, kStaleField},
        {"domain id 0", [](TurbidFieldToken& t) { t.domain_id = 0; }, kStaleField},
        {"field revision 0", [](TurbidFieldToken& t) { t.field_revision = 0; }, kStaleField},
        {"another field", [](TurbidFieldToken& t) { ++t.field_id; }, kStaleField},
        {"next field revision", [](TurbidFieldToken& t) { ++t.field_revision; }, kStaleField},
        {"another domain", [](TurbidFieldToken& t) { ++t.domain_id; }, kStaleField},
        {"next state revision", [](TurbidFieldToken& t) { ++t.state.state_revision; }, kStaleField},
        {"another sampling revision", [](TurbidFieldToken& t) { ++t.state.sampling_revision; }, kStaleField},
        // What the field does not compare, the state does.
        {"another stage", [](TurbidFieldToken& t) { t.state.stage = TurbidWorkflowStage::kRadiation; }, kStaleState},
        {"another workflow revision", [](TurbidFieldToken& t) { ++t.state.workflow_revision; }, kStaleState},
        {"another fingerprint", [](TurbidFieldToken& t) { t.state.scientific_fingerprint = 5; }, kStaleState},
        {"the state's domain", [](TurbidFieldToken& t) { ++t.state.domain_id; }, kStaleState},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy, so edits do not add up and the first token stays valid.
        TurbidFieldToken edited = token;
        c.edit(edited);
        EXPECT_EQ(failure([&] { s.field(edited); }), c.message) << c.name;
    }
}

// The same build request twice keeps revision 1 and adds only a commit. A changed request replaces
// the field under the same identifier with revision 2, which makes the older token stale.
TEST(TurbidFieldStorage, ARebuildKeepsTheIdentifierAndRefusesTheOldToken) {
    FieldScene s;
    const TurbidStateToken state = s.publish(make_candidate(s.sample_count(), TurbidWorkflowStage::kGeneric));
    const TurbidFieldToken first = s.build(state, 1u << 20);
    EXPECT_EQ(first.field_revision, 1u);
    EXPECT_EQ(counters(s), (std::pair<uint64_t, uint64_t>{1, 1}));

    const TurbidFieldToken same = s.build(state, 1u << 20);
    EXPECT_EQ(same.field_id, first.field_id);
    EXPECT_EQ(same.field_revision, 1u);
    EXPECT_EQ(counters(s), (std::pair<uint64_t, uint64_t>{1, 2}));

    // One unit more in the last argument is enough to count as another request: generations go
    // from 1 to 2 and commits from 2 to 3.
    const TurbidFieldToken second = s.build(state, (1u << 20) + 1);
    EXPECT_EQ(second.field_id, first.field_id);
    EXPECT_EQ(second.field_revision, 2u);
    EXPECT_EQ(counters(s), (std::pair<uint64_t, uint64_t>{2, 3}));
    EXPECT_EQ(failure([&] { s.field(first); }), kStaleField);
    EXPECT_EQ(s.scene.fields.fields.size(), 1u);

    // A new state of the domain prunes the field.
    s.publish(make_candidate(s.sample_count(), TurbidWorkflowStage::kEnergyBalance));
    // Both the field table and the index by domain have to be emptied, or a lookup by domain would
    // lead to a field that is gone.
    EXPECT_TRUE(s.scene.fields.fields.empty());
    EXPECT_TRUE(s.scene.fields.field_by_domain.empty());
    EXPECT_EQ(failure([&] { s.field(second); }), kStaleField);
}

// The generation count grows by the number of fields that a commit adds or revises, while the
// commit count grows by one however many there are.
TEST(TurbidFieldStorage, CommitCountsNewAndRevisedFields) {
    FieldScene s;
    add_resident(s.scene.domains, tarn::test::make_resident(4, 44, 2, 4, 100));
    add_resident(s.scene.domains, tarn::test::make_resident(5, 55, 2, 4, 200));
    // The owners of domains 4 and 5 share the relations of the fixture's
    // owners (same instance, model and medium), so their fields find bounds.
    for (auto owner : std::vector<TurbidSceneOwnerRelation>(s.scene.domains.relations.owners)) {
        // The loop walks a copy of the owners, because push_back on the scene's own vector can
        // invalidate iterators into it.
        for (const uint64_t key : {44, 55}) {
            owner.domain_key = key;
            s.scene.domains.relations.owners.push_back(owner);
        }
    }
    // All three states go into one candidate and are committed together before the first field is
    // built, since publishing a state later could prune fields.
    TurbidStateStorage states = s.scene.states;
    std::vector<TurbidStateToken> tokens;
    for (const uint64_t d : {3, 4, 5}) {
        // Domains 4 and 5 have 2 owners with 4 samples each, hence candidates of 8 samples.
        tokens.push_back(states.publish(s.scene.domains.resident(d), make_candidate(8, TurbidWorkflowStage::kGeneric)));
    }
    commit_turbid_states(s.scene, std::move(states));
    s.build(tokens[0]);
    EXPECT_EQ(counters(s), (std::pair<uint64_t, uint64_t>{1, 1}));

    // Two new fields in one candidate move the counters from {1, 1} to {3, 2}.
    TurbidFieldStorage candidate = s.scene.fields;
    candidate.build_field(s.scene.domains, s.scene.states, tokens[1], {}, 1u << 20);
    candidate.build_field(s.scene.domains, s.scene.states, tokens[2], {}, 1u << 20);
    commit_turbid_fields(s.scene, std::move(candidate));
    EXPECT_EQ(counters(s), (std::pair<uint64_t, uint64_t>{3, 2}));
    EXPECT_EQ(s.scene.fields.fields.size(), 3u);

    // An unchanged copy still counts as a commit but generates nothing, so only the second number
    // moves.
    TurbidFieldStorage unchanged = s.scene.fields;
    commit_turbid_fields(s.scene, std::move(unchanged));
    EXPECT_EQ(counters(s), (std::pair<uint64_t, uint64_t>{3, 3}));
}

// Runs once per failure point, each in a new scene. After the injected failure the first token has
// to resolve and the counters have to stand at {1, 1}, as if the commit had not been tried.
TEST(TurbidFieldStorage, AFailedCommitChangesNothingAndDisarms) {
    for (const char* stage : {"field_table_stage", "field_table_replace", "field_removal"}) {
        FieldScene s;
        const TurbidStateToken state = s.publish(make_candidate(s.sample_count(), TurbidWorkflowStage::kGeneric));
        const TurbidFieldToken first = s.build(state, 1u << 20);
        s.scene.armed_commit_failure = stage;
        // The request differs from the first build, so there is a real revision to lose when the
        // commit fails.
        EXPECT_EQ(runtime_failure([&] { s.build(state, 1u << 21); }),
                  std::string("Injected Embree Turbid commit failure: ") + stage);
        EXPECT_EQ(&s.field(first), &s.scene.fields.fields.at(first.field_id)) << stage;
        EXPECT_EQ(counters(s), (std::pair<uint64_t, uint64_t>{1, 1})) << stage;
        // The same request now succeeds, which shows that the failure fires once. Revision 2, not
        // 3, shows that the failed attempt used up no revision.
        EXPECT_EQ(s.build(state, 1u << 21).field_revision, 2u) << stage;
    }
}

TEST(TurbidFieldStorage, ACommitRefusesACandidateWhoseSharedFieldIsStale) {
    FieldScene s;
    const TurbidStateToken state = s.publish(make_candidate(s.sample_count(), TurbidWorkflowStage::kGeneric));
    const TurbidFieldToken token = s.build(state);
    TurbidFieldStorage candidate = s.scene.fields;
    // The state itself is untouched. Only the state token kept in the candidate's field moves
    // ahead, so the commit has to compare each such token with the stored states to notice.
    candidate.fields.at(token.field_id).state.state_revision += 1;
    EXPECT_EQ(failure([&] { commit_turbid_fields(s.scene, std::move(candidate)); }), kStaleState);
    EXPECT_EQ(counters(s), (std::pair<uint64_t, uint64_t>{1, 1}));
}

}  // namespace
