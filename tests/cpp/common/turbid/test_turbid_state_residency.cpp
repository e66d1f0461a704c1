/*
 * Checks the report that lists a scene's states together with its counters and a summary of its
 * resource catalog. States get into the scene by publishing into a copy of its store and
 * committing that copy, after which the report is read from the scene. The report resolves the
 * states against their domains, so one stale state makes it throw rather than return a shorter
 * list.
 */
#include "common/turbid/turbid_state_residency.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_state_commit.h"
#include "turbid_store_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::failure;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::turbid::TurbidStateToken;

// Keeps the report's own order, so that the tests can check it.
std::vector<uint64_t> state_ids(const TurbidStateResidencyDiagnostics& report) {
    std::vector<uint64_t> ids;
    for (const TurbidStateBufferDiagnostics& s : report.states) ids.push_back(s.state_id);
    return ids;
}

TEST(TurbidStateResidency, EmptyStoreReportsTheEmptyCatalog) {
    TurbidSceneResidency scene{"Embree"};
    // Set by hand to show that the counters are passed through even when there is no state to
    // list.
    scene.state_counters.aggregate_download_count = 3;
    const TurbidStateResidencyDiagnostics report = turbid_state_residency_diagnostics(scene);
    EXPECT_TRUE(report.states.empty());
    EXPECT_EQ(report.counters.aggregate_download_count, 3u);
    // An empty catalog has a fixed hash that is not zero, so zero can't be used to detect one.
    EXPECT_EQ(report.catalog_snapshot_hash, 0x5455524249445346u);
    EXPECT_EQ(report.catalog_resource_count, 0u);
}

TEST(TurbidStateResidency, StatesInAscendingOrderWithTheirRevisionAsGeneration) {
    TurbidSceneResidency scene{"Embree"};
    std::vector<TurbidStateToken> tokens;
    for (const uint64_t domain_id : {7, 5, 6}) {
        // Domain 7 gets key 77 and sample ids from 1700, domain 5 key 75 and ids from 1500, which
        // keeps keys and sample ids distinct across the domains.
        add_resident(scene.domains, make_resident(domain_id, 70 + domain_id, 2, 2, 100 * domain_id));
    }
    TurbidStateStorage next = scene.states;
    for (const uint64_t domain_id : {7, 5, 6}) {
        // Domain 7 publishes first and so has the lowest state identifier. The expected order 7,
        // 5, 6 thus tells sorting by state from sorting by domain.
        tokens.push_back(next.publish(scene.domains.resident(domain_id), make_candidate(4)));
    }
    TurbidStateCandidate changed = make_candidate(4);
    changed.p_sun[0] = 0.5f;
    // Replaces the token for domain 6: same state identifier, now at revision 2, so one reported
    // generation differs from the others.
    tokens[2] = next.publish(scene.domains.resident(6), std::move(changed));
    commit_turbid_states(scene, std::move(next));

    const TurbidStateResidencyDiagnostics report = turbid_state_residency_diagnostics(scene);
    ASSERT_EQ(state_ids(report), (std::vector<uint64_t>{tokens[0].state_id, tokens[1].state_id, tokens[2].state_id}));
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        EXPECT_EQ(report.states[k].domain_id, tokens[k].domain_id);
        EXPECT_EQ(report.states[k].state_revision, tokens[k].state_revision);
        EXPECT_EQ(report.states[k].buffer_generation_id, tokens[k].state_revision);
    }
    EXPECT_EQ(report.states[2].state_revision, 2u);
    // Four publications went into the copy, but the counter counts the single commit.
    EXPECT_EQ(report.counters.commit_count, 1u);
    EXPECT_EQ(report.catalog_snapshot_hash, scene.catalog.snapshot_hash());
    EXPECT_EQ(report.catalog_resource_count, scene.catalog.entries().size());
}

TEST(TurbidStateResidency, AStateThatNoLongerResolvesFailsTheWholeReport) {
    TurbidSceneResidency scene{"Embree"};
    add_resident(scene.domains, make_resident(5, 75));
    TurbidStateStorage next = scene.states;
    next.publish(scene.domains.resident(5), make_candidate(4));
    commit_turbid_states(scene, std::move(next));

    // The stored token keeps the old microclimate revision, so the state no longer fits its
    // domain.
    scene.domains.residents.at(75).request.description.microclimate_revision += 1;
    EXPECT_EQ(failure([&] { turbid_state_residency_diagnostics(scene); }), "microclimate revision mismatch");
    // The revision mismatch is still there, yet the message changes, which shows that the domain
    // is looked up before its revisions are compared.
    scene.domains.domain_index.clear();
    EXPECT_EQ(failure([&] { turbid_state_residency_diagnostics(scene); }),
              "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed.");
}

}  // namespace
