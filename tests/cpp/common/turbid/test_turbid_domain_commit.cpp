/*
 * Commits edited copies of a scene's domain store and checks which buffer generations, states,
 * fields and catalog entries survive. The fixture commits domains first, then states built on
 * them, and last puts fields straight into the field maps. Each test copies the committed store,
 * changes or extends it, hands the copy back by move and reads the outcome through the residency
 * diagnostics. A resident keeps its generation while its resident revision stays; a new revision
 * takes the next generation and drops what was derived from the old one. A refused commit must
 * leave all of this as it was.
 */
#include "common/turbid/turbid_domain_commit.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/turbid/turbid_domain_extension.h"
#include "common/turbid/turbid_state_commit.h"
#include "turbid_sampler_double.h"
#include "turbid_store_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::turbid::TurbidStateToken;

using Records = std::vector<std::vector<uint64_t>>;  // domain, resident revision, generation

// The diagnostics list these domains by ascending identifier, not in the order of the commit, so
// expected records start with domain 3.
Records records(const TurbidSceneResidency& scene) {
    Records out;
    for (const auto& r : turbid_residency_diagnostics(scene).domains) {
        out.push_back({r.domain_id, r.resident_revision, r.buffer_generation_id});
    }
    return out;
}

std::vector<uint64_t> counters(const TurbidSceneResidency& scene) {
    const TurbidResidencyCounters c = turbid_residency_diagnostics(scene).counters;
    // Expected lists use this order: allocations, uploads, frees, generations, commits.
    return {c.allocation_count, c.upload_count, c.free_count, c.generation_count, c.commit_count};
}

// The states the catalog describes.
std::set<uint64_t> catalogued(const TurbidSceneResidency& scene) {
    std::set<uint64_t> ids;
    for (const auto& e : scene.catalog.entries()) ids.insert(e.state_id);
    return ids;
}

// Domains 9, 3 and 12 of two owners with two samples each, drawn by the
// prefix sampler, each with a state and a field built on it.
struct Scene {
    // The backend name given here reappears in the messages of injected commit failures.
    TurbidSceneResidency scene{"Embree"};
    std::vector<TurbidStateToken> tokens;

    Scene() {
        TurbidDomainStorage store;
        // The key is 100 plus the identifier, so domain 9 sits in the residents map under 109.
        for (uint64_t id : {9, 3, 12}) {
            TurbidDomainStorage::Resident r = make_resident(id, 100 + id);
            r.request.sampling = r.accepted.sampling;
            // Replaces the fixture's samples with ones the prefix sampler draws. A later extension
            // with that sampler then reproduces them as its prefix, which the extension insists
            // on.
            r.accepted = tarn::test::prefix_sampler(r.request);
            add_resident(store, r);
        }
        // Has to come before the states, since publishing below looks up residents in the scene.
        // The order 9, 3, 12 also hands out generations 1, 2 and 3.
        commit_turbid_domains(scene, std::move(store), {9, 3, 12});
        TurbidStateStorage states = scene.states;
        // Four values per state, for two owners with two samples each. Tokens follow the commit
        // order: index 0 is domain 9, 1 is domain 3 and 2 is domain 12.
        for (uint64_t id : {9, 3, 12}) tokens.push_back(states.publish(scene.domains.resident(id), make_candidate(4)));
        commit_turbid_states(scene, std::move(states));
        for (const TurbidStateToken& t : tokens) {
            OwnedTurbidField f;
            f.domain_id = t.domain_id;
            f.state = t;
            // Field identifiers are 40 plus the domain, such as 49 for domain 9. The two maps must
            // agree.
            scene.fields.fields[40 + t.domain_id] = f;
            scene.fields.field_by_domain[t.domain_id] = 40 + t.domain_id;
        }
    }
};

TEST(TurbidDomainCommit, KeepsGenerationsWhileResidentRevisionsStay) {
    Scene s;
    EXPECT_EQ(records(s.scene), (Records{{3, 1, 2}, {9, 1, 1}, {12, 1, 3}}));
    EXPECT_EQ(counters(s.scene), (std::vector<uint64_t>{0, 0, 0, 3, 1}));

    TurbidDomainStorage same = s.scene.domains;
    // An unchanged copy named in another order takes no new generation; the commit count alone
    // rises.
    commit_turbid_domains(s.scene, std::move(same), {3, 9, 12});
    EXPECT_EQ(records(s.scene), (Records{{3, 1, 2}, {9, 1, 1}, {12, 1, 3}}));
    EXPECT_EQ(counters(s.scene), (std::vector<uint64_t>{0, 0, 0, 3, 2}));
    EXPECT_EQ(s.scene.states.states.size(), 3u);
    EXPECT_EQ(s.scene.fields.fields.size(), 3u);
}

TEST(TurbidDomainCommit, AnExtensionPrunesTheDomainsStatesFieldsAndCatalogEntries) {
    Scene s;
    TurbidDomainStorage next = s.scene.domains;
    tarn::turbid::TurbidSamplingConfig larger = next.resident(9).request.sampling;
    larger.sample_budget = 3;
    extend_turbid_samples(next, 9, larger, tarn::test::prefix_sampler);
    commit_turbid_domains(s.scene, std::move(next), {3, 9, 12});

    // Domain 9 moves to resident revision 2 and takes generation 4, the next unused number, while
    // 3 and 12 keep theirs.
    EXPECT_EQ(records(s.scene), (Records{{3, 1, 2}, {9, 2, 4}, {12, 1, 3}}));
    EXPECT_EQ(counters(s.scene), (std::vector<uint64_t>{0, 0, 0, 4, 2}));
    EXPECT_EQ(s.scene.states.states.count(s.tokens[0].state_id), 0u);
    EXPECT_EQ(s.scene.states.domain_index.count(9), 0u);
    EXPECT_EQ(s.scene.states.states.size(), 2u);
    EXPECT_EQ(s.scene.fields.fields.count(49), 0u);
    EXPECT_EQ(s.scene.fields.field_by_domain.count(9), 0u);
    EXPECT_EQ(s.scene.fields.fields.size(), 2u);
    EXPECT_EQ(catalogued(s.scene), (std::set<uint64_t>{s.tokens[1].state_id, s.tokens[2].state_id}));
}

TEST(TurbidDomainCommit, RefusesBeforeChangingTheScene) {
    const std::string stale = "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed.";
    const std::string once = "Turbid domain commit must name each resident domain exactly once";
    // The first three lists name an unknown domain, repeat one and omit one. The others are valid
    // and fail at the armed stage instead.
    const struct {
        std::vector<uint64_t> ids;
        const char* armed;
        std::string message;
    } cases[] = {
        {{3, 9, 12, 7}, "", stale},
        {{3, 9, 9, 12}, "", "duplicate TurbidDomain in atomic commit"},
        {{3, 12}, "", once},
        {{3, 9, 12}, "derived_prune_stage", "Injected Embree Turbid commit failure: derived_prune_stage"},
        {{3, 9, 12}, "table_stage", "Injected Embree Turbid commit failure: table_stage"},
        {{3, 9, 12}, "table_replace", "Injected Embree Turbid commit failure: table_replace"},
        {{3, 9, 12}, "removal", "Injected Embree Turbid commit failure: removal"},
    };
    for (const auto& c : cases) {
        Scene s;
        const Records before = records(s.scene);
        TurbidDomainStorage next = s.scene.domains;
        // If it went through, this commit would give domain 9 a new generation and prune its
        // state, so a half-done commit would show in the checks below.
        next.residents.at(109).resident_revision = 5;  // domain 9
        next.residents.at(109).request.description.transport_revision += 1;  // its state goes stale
        s.scene.armed_commit_failure = c.armed;
        std::string message;
        try {
            commit_turbid_domains(s.scene, std::move(next), c.ids);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.message;
        EXPECT_EQ(records(s.scene), before) << c.message;
        EXPECT_EQ(counters(s.scene), (std::vector<uint64_t>{0, 0, 0, 3, 1})) << c.message;
        EXPECT_EQ(s.scene.domains.resident(9).resident_revision, 1u) << c.message;
        EXPECT_EQ(s.scene.states.states.size(), 3u) << c.message;
        EXPECT_EQ(s.scene.fields.fields.size(), 3u) << c.message;
        EXPECT_EQ(catalogued(s.scene).size(), 3u) << c.message;
        // An armed failure is used up when it fires, so a later commit would not meet it again.
        EXPECT_TRUE(s.scene.armed_commit_failure.empty()) << c.message;
    }
}

}  // namespace
