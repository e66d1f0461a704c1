/*
 * Checks that committing a state store either replaces the scene's states and catalog, drops
 * outdated fields and counts the result, or throws and leaves the scene as it was. Tests publish
 * candidates into a store apart from the scene and move it into commit_turbid_states, so a
 * publication does not show in the scene before the commit. Tokens from publish are then resolved
 * against the scene to see whether a state is still current. The catalog's snapshot hash stands in
 * for its whole content when a test asks whether it changed.
 */
#include "common/turbid/turbid_state_commit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_sorted_keys.h"
#include "turbid_store_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::failure;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::test::runtime_failure;
using tarn::turbid::TurbidStateToken;
using tarn::turbid::TurbidWorkflowStage;

// A scene with domains 5 and 6 and no states yet.
struct Scene {
    TurbidSceneResidency scene{"Embree"};

    Scene() {
        add_resident(scene.domains, make_resident(5, 77));
        add_resident(scene.domains, make_resident(6, 78));
    }
    // Publishes into a copy of the scene's states and commits the copy.
    TurbidStateToken publish_and_commit(uint64_t domain_id, TurbidStateCandidate candidate) {
        TurbidStateStorage next = scene.states;
        // The token is kept before the move because a successful commit empties the store it is
        // given.
        const TurbidStateToken token = next.publish(scene.domains.resident(domain_id), std::move(candidate));
        commit_turbid_states(scene, std::move(next));
        return token;
    }
    // A field of the domain built from `token`.
    void add_field(uint64_t field_id, uint64_t domain_id, const TurbidStateToken& token) {
        // Written straight into both maps without a field commit, so field_counters stay at zero.
        // Both maps are filled because pruning has to clear the field and its domain entry.
        OwnedTurbidField f;
        f.domain_id = domain_id;
        f.state = token;
        scene.fields.fields[field_id] = f;
        scene.fields.field_by_domain[domain_id] = field_id;
    }
    std::pair<uint64_t, uint64_t> counters() const {
        return {scene.state_counters.generation_count, scene.state_counters.commit_count};
    }
};

TEST(TurbidStateCommit, CountsNewAndRevisedStatesAndPrunesTheirFields) {
    Scene s;
    const TurbidStateToken first = s.publish_and_commit(5, make_candidate(4));
    EXPECT_EQ(s.counters(), (std::pair<uint64_t, uint64_t>{1, 1}));
    EXPECT_EQ(&s.scene.states.resolve(first, s.scene.domains), &s.scene.states.states.at(first.state_id));
    s.add_field(40, 5, first);

    // Equal content gives back the same token, revision included. The commit count goes to 2, the
    // generation count stays at 1, and field 40 survives because its token is still current.
    EXPECT_EQ(s.publish_and_commit(5, make_candidate(4)), first);  // identical republication
    EXPECT_EQ(s.counters(), (std::pair<uint64_t, uint64_t>{1, 2}));
    EXPECT_EQ(s.scene.fields.fields.count(40), 1u);

    // One changed value is enough for a new revision: the state goes from revision 1 to 2, the
    // counters from {1, 2} to {2, 3}, and field 40 is dropped because its token names the old
    // revision.
    TurbidStateCandidate changed = make_candidate(4);
    changed.p_sun[0] = 0;
    const TurbidStateToken second = s.publish_and_commit(5, std::move(changed));
    EXPECT_EQ(second.state_revision, 2u);
    EXPECT_EQ(s.counters(), (std::pair<uint64_t, uint64_t>{2, 3}));
    EXPECT_TRUE(s.scene.fields.fields.empty());
    EXPECT_TRUE(s.scene.fields.field_by_domain.empty());
    EXPECT_EQ(failure([&] { s.scene.states.resolve(first, s.scene.domains); }),
              "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.");
    EXPECT_EQ(s.scene.domain_counters.commit_count, 0u);
    EXPECT_EQ(s.scene.field_counters.commit_count, 0u);
}

TEST(TurbidStateCommit, CatalogListsStatesInAscendingIdentifierOrder) {
    Scene s;
    add_resident(s.scene.domains, make_resident(7, 79));
    TurbidStateStorage next;
    for (const uint64_t domain : {6, 7, 5}) next.publish(s.scene.domains.resident(domain), make_candidate(4));
    commit_turbid_states(s.scene, std::move(next));
    EXPECT_TRUE(next.states.empty() && next.domain_index.empty());
    EXPECT_EQ(s.counters(), (std::pair<uint64_t, uint64_t>{3, 1}));

    std::vector<uint64_t> listed;
    // Ten entries of one state collapse to one id only if they are adjacent. A state split into
    // two runs would be listed twice and fail the comparison with the sorted keys.
    for (const auto& entry : s.scene.catalog.entries()) {
        if (listed.empty() || listed.back() != entry.state_id) listed.push_back(entry.state_id);
    }
    EXPECT_EQ(listed, sorted_keys(s.scene.states.states));
    EXPECT_EQ(s.scene.catalog.entries().size(), 30u);
    EXPECT_EQ(s.scene.catalog.snapshot_hash(),
              s.scene.states.compile_state_field_catalog(tarn::StateFieldBackend::Cpu).snapshot_hash());
    EXPECT_EQ(failure([&] { s.scene.states.compile_state_field_catalog(tarn::StateFieldBackend::None); }),
              "Turbid native state catalog requires a native backend");
}

TEST(TurbidStateCommit, InjectedFailureChangesNothingAndFiresOnce) {
    Scene s;
    const TurbidStateToken first = s.publish_and_commit(5, make_candidate(4));
    s.add_field(40, 5, first);
    const uint64_t snapshot = s.scene.catalog.snapshot_hash();

    TurbidStateStorage next = s.scene.states;
    TurbidStateCandidate changed = make_candidate(4);
    changed.p_sun[0] = 0;
    next.publish(s.scene.domains.resident(5), std::move(changed));
    // The commit throws at the checkpoint of this name and clears the name, so the retry below is
    // not stopped again.
    s.scene.armed_commit_failure = "derived_prune_stage";
    EXPECT_EQ(runtime_failure([&] { commit_turbid_states(s.scene, std::move(next)); }),
              "Injected Embree Turbid commit failure: derived_prune_stage");
    EXPECT_NO_THROW(s.scene.states.resolve(first, s.scene.domains));
    EXPECT_EQ(s.scene.fields.fields.count(40), 1u);
    EXPECT_EQ(s.scene.catalog.snapshot_hash(), snapshot);
    EXPECT_EQ(s.counters(), (std::pair<uint64_t, uint64_t>{1, 1}));
    EXPECT_TRUE(s.scene.armed_commit_failure.empty());

    // The failed commit received next as an rvalue but must not have consumed it. The same store
    // is committed again, and its revised state raises the counters from {1, 1} to {2, 2}.
    commit_turbid_states(s.scene, std::move(next));
    EXPECT_EQ(s.counters(), (std::pair<uint64_t, uint64_t>{2, 2}));
    EXPECT_TRUE(s.scene.fields.fields.empty());

    // A name no checkpoint uses never fires.
    s.scene.armed_commit_failure = "state_packaging";
    EXPECT_NO_THROW(commit_turbid_states(s.scene, TurbidStateStorage(s.scene.states)));
    EXPECT_EQ(s.scene.armed_commit_failure, "state_packaging");
}

TEST(TurbidStateCommit, RefusedStoresLeaveTheSceneAsItWas) {
    Scene s;
    const TurbidStateToken radiation = s.publish_and_commit(6, make_candidate(4));
    const uint64_t snapshot = s.scene.catalog.snapshot_hash();

    // A derived stage as the first state of its domain has no upstream revision.
    TurbidStateStorage next = s.scene.states;
    next.publish(s.scene.domains.resident(5), make_candidate(4, TurbidWorkflowStage::kStaticPhysiology));
    EXPECT_EQ(failure([&] { commit_turbid_states(s.scene, std::move(next)); }),
              "derived Turbid state has no upstream state revision");

    // The current state of a domain that was resampled meanwhile fails its check.
    next = s.scene.states;
    // The stored token was issued at sampling revision 8, so moving the resident to 9 makes the
    // unchanged state fail. Copying the scene's states again beforehand dropped the refused state
    // of domain 5.
    s.scene.domains.residents.at(78).accepted.sampling_revision = 9;
    EXPECT_EQ(failure([&] { commit_turbid_states(s.scene, std::move(next)); }), "sampling revision mismatch");
    s.scene.domains.residents.at(78).accepted.sampling_revision = 8;

    EXPECT_EQ(s.scene.states.states.size(), 1u);
    EXPECT_NO_THROW(s.scene.states.resolve(radiation, s.scene.domains));
    EXPECT_EQ(s.scene.catalog.snapshot_hash(), snapshot);
    EXPECT_EQ(s.counters(), (std::pair<uint64_t, uint64_t>{1, 1}));

    // A derived state that follows its domain's radiation state commits.
    const TurbidStateToken derived = s.publish_and_commit(6, make_candidate(4, TurbidWorkflowStage::kStaticPhysiology));
    EXPECT_EQ(derived.state_revision, 2u);
    // The static physiology state alone accounts for the twenty entries; the ten of the radiation
    // state went with the revision it replaced.
    EXPECT_EQ(s.scene.catalog.entries().size(), 20u);
}

TEST(TurbidStateCommit, CommittingTheScenesOwnStoreKeepsIt) {
    Scene s;
    const TurbidStateToken token = s.publish_and_commit(5, make_candidate(4));
    // The argument is the very store being replaced, so clearing the scene's states before taking
    // over the argument would lose the state. Nothing is new, so the commit count alone rises.
    commit_turbid_states(s.scene, std::move(s.scene.states));
    EXPECT_NO_THROW(s.scene.states.resolve(token, s.scene.domains));
    EXPECT_EQ(s.counters(), (std::pair<uint64_t, uint64_t>{1, 2}));
}

}  // namespace
