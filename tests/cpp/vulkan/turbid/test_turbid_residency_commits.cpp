// The shared turbid domain and state commits on a Vulkan scene: the device
// buffers they make, in which steps, what a failure at any step leaves, and
// what the buffers hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../../common/turbid/turbid_store_fixtures.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../thrown_message.h"
#include "common/turbid/turbid_state_residency.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::turbid::TurbidStateToken;
using tarn::vulkan::VulkanSceneManager;

using Counters = std::vector<uint64_t>;  // allocation, upload, free, generation, commit
using Records = std::vector<std::vector<uint64_t>>;

// One vector lets a single EXPECT_EQ cover all five counts. Tests also rely on positions: the
// first three are what a failed commit may grow, and index 4 is the commit count.
Counters counters(const TurbidResidencyCounters& c) {
    return {c.allocation_count, c.upload_count, c.free_count, c.generation_count, c.commit_count};
}

// Domains 3 and 9 (keys 103 and 109), two owners of two samples each.
TurbidDomainStorage two_domains() {
    TurbidDomainStorage store;
    for (const uint64_t id : {3, 9}) add_resident(store, make_resident(id, 100 + id));
    return store;
}

class TurbidResidencyCommits : public vulkan_test::LavapipeTest {
protected:
    struct Scene {
        explicit Scene(tarn::vulkan::VulkanContext& context) : s(context, vulkan_test::module_trace_shader()) {}

        const TurbidSceneResidency& t() const { return s.turbid_residency(); }
        Records domains() const {
            Records out;
            for (const auto& r : s.turbid_residency_diagnostics().domains)
                out.push_back({r.domain_id, r.resident_revision, r.buffer_generation_id});
            return out;
        }
        Records states() const {
            Records out;
            for (const auto& r : turbid_state_residency_diagnostics(t()).states)
                out.push_back({r.state_id, r.domain_id, r.state_revision, r.buffer_generation_id});
            return out;
        }
        // A state on each domain, committed.
        void add_states() {
            // The scene's store is const here, so the new states go into a copy that the commit
            // then takes. Publishing reads the resident domain, so the domains have to be
            // committed first.
            TurbidStateStorage next = t().states;
            // Four values per candidate match a domain's two owners of two samples. Tokens follow
            // the loop, so tokens[0] belongs to domain 3 and tokens[1] to domain 9.
            for (const uint64_t id : {3, 9}) tokens.push_back(next.publish(t().domains.resident(id), make_candidate(4)));
            s.commit_turbid_states(std::move(next));
        }

        VulkanSceneManager s;
        std::vector<TurbidStateToken> tokens;
    };
};

TEST_F(TurbidResidencyCommits, ChangedDomainsAnnounceNumberedStepsAndUnchangedOnesKeepTheirBuffers) {
    Scene scene(context());
    std::vector<std::string> stages;
    scene.s.record_turbid_commit_stages(&stages);
    scene.s.commit_turbid_domains(two_domains(), {3, 9});
    // Each domain takes two allocations and then two uploads before the next one starts, and the
    // numbers run on, so domain 9 has steps 3 and 4. The prune, table and removal steps come once
    // per commit.
    EXPECT_EQ(stages, (std::vector<std::string>{"derived_prune_stage", "allocation:1", "allocation:2", "upload:1",
                                                "upload:2", "allocation:3", "allocation:4", "upload:3", "upload:4",
                                                "table_stage", "table_replace", "removal"}));
    EXPECT_EQ(scene.domains(), (Records{{3, 1, 1}, {9, 1, 2}}));
    EXPECT_EQ(counters(scene.t().domain_counters), (Counters{4, 4, 0, 2, 1}));
    const tarn::vulkan::TurbidDomainBuffers* held = scene.s.turbid_domain_buffers(9);
    // Without this the later pointer comparison would also pass with null on both sides.
    ASSERT_NE(held, nullptr);

    stages.clear();
    // An exact copy of the committed store: the revisions match, so nothing is allocated or
    // uploaded, yet the table is replaced and the commit count goes from 1 to 2.
    scene.s.commit_turbid_domains(TurbidDomainStorage(scene.t().domains), {3, 9});
    EXPECT_EQ(stages, (std::vector<std::string>{"derived_prune_stage", "table_stage", "table_replace", "removal"}));
    EXPECT_EQ(scene.domains(), (Records{{3, 1, 1}, {9, 1, 2}}));
    EXPECT_EQ(counters(scene.t().domain_counters), (Counters{4, 4, 0, 2, 2}));
    EXPECT_EQ(scene.s.turbid_domain_buffers(9), held);

    // Two new states: the same numbering under the state words.
    stages.clear();
    scene.add_states();
    EXPECT_EQ(stages, (std::vector<std::string>{"derived_prune_stage", "state_allocation:1", "state_allocation:2",
                                                "state_upload:1", "state_upload:2", "state_allocation:3",
                                                "state_allocation:4", "state_upload:3", "state_upload:4",
                                                "state_table_stage", "state_table_replace", "state_removal"}));
    const uint64_t a = scene.tokens[0].state_id, b = scene.tokens[1].state_id;
    // State generations are numbered apart from the domains': they start at 1 although the domain
    // commit had already used 1 and 2.
    EXPECT_EQ(scene.states(), (Records{{a, 3, 1, 1}, {b, 9, 1, 2}}));
    // The manager was given a pointer to stages, which is destroyed before scene because it was
    // declared later, so the recorder is detached first.
    scene.s.record_turbid_commit_stages(nullptr);
}

// One changed domain (9) and one new state (on domain 3) per case, the
// failure armed at one step; the counters grow by what the commit made
// before it failed.
TEST_F(TurbidResidencyCommits, AFailureAtAnyStepLeavesTheSceneAndTheNextCallSucceeds) {
    enum Commit { kDomains, kStates, kJoint };
    const struct {
        const char* stage;
        Commit commit;
        // Frees equal allocations in every row, so a failed commit keeps no buffer. A step counts
        // only once done: a failure at allocation:2 leaves {1, 0, 1}, at upload:1 {2, 0, 2}.
        // Numbers start at 1 for domain 9 because the unchanged domain 3 takes no steps.
        Counters grown;  // allocation, upload, free of the failed commit
    } cases[] = {
        {"packaging", kDomains, {0, 0, 0}},
        {"derived_prune_stage", kDomains, {0, 0, 0}},
        {"allocation:2", kDomains, {1, 0, 1}},
        {"upload:1", kDomains, {2, 0, 2}},
        {"removal", kDomains, {2, 2, 2}},
        {"state_allocation:1", kStates, {0, 0, 0}},
        {"state_table_replace", kStates, {2, 2, 2}},
        {"state_removal", kStates, {2, 2, 2}},
        // Fails after the state commit was prepared, outside it.
        {"joint_before_publish", kJoint, {2, 2, 2}},
    };
    for (const auto& c : cases) {
        Scene scene(context());
        scene.s.commit_turbid_domains(two_domains(), {3, 9});
        scene.add_states();
        // The store to commit ends up with a single state where the scene has two, so the size
        // check after the failure shows whether the scene's own store was replaced.
        TurbidStateStorage next_states = scene.t().states;
        next_states.states.clear();
        next_states.domain_index.clear();
        next_states.publish(scene.t().domains.resident(3), make_candidate(4));  // a new state of domain 3
        const Records domains = scene.domains(), states = scene.states();
        const TurbidResidencyCounters& touched =
            c.commit != kDomains ? static_cast<const TurbidResidencyCounters&>(scene.t().state_counters)
                           : scene.t().domain_counters;
        const Counters before = counters(touched);
        const auto commit = [&] {
            if (c.commit == kStates) {
                scene.s.fail_turbid_commit_if("state_packaging");
                // Passes a copy, since the lambda runs twice and the second run needs next_states
                // whole.
                scene.s.commit_turbid_states(TurbidStateStorage(next_states));
            } else if (c.commit == kJoint) {
                scene.s.commit_joint_thermo_physiology({}, {}, TurbidStateStorage(next_states), true);
            } else {
                // Built anew from the scene at each call; raising the revision under key 109 makes
                // domain 9 the one changed domain.
                TurbidDomainStorage next = scene.t().domains;
                next.residents.at(109).resident_revision = 2;
                // The packaging step lies outside the commit, so the caller announces it here.
                // With that stage armed the commit below is not reached, which is why its row is
                // all zeros.
                scene.s.fail_turbid_commit_if("packaging");
                scene.s.commit_turbid_domains(std::move(next), {3, 9});
            }
        };

        scene.s.set_turbid_commit_failure(c.stage);
        EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>(commit), std::string("Injected Vulkan Turbid commit failure: ") + c.stage);
        Counters expected = before;
        // Generation and commit counts are expected unchanged: a failed commit adds to the first
        // three only.
        for (int i = 0; i < 3; ++i) expected[i] += c.grown[i];
        EXPECT_EQ(counters(touched), expected) << c.stage;
        EXPECT_EQ(scene.domains(), domains) << c.stage;
        EXPECT_EQ(scene.states(), states) << c.stage;
        EXPECT_EQ(scene.t().domains.resident(9).resident_revision, 1u) << c.stage;
        EXPECT_EQ(scene.t().states.states.size(), 2u) << c.stage;

        // Nothing disarms the failure in between, so this also shows that one arming throws once.
        commit();
        EXPECT_EQ(touched.commit_count, before[4] + 1) << c.stage;
    }
}

TEST_F(TurbidResidencyCommits, BuffersHoldTheStoresLayoutAndADomainRebuildDropsItsState) {
    Scene scene(context());
    scene.s.commit_turbid_domains(two_domains(), {3, 9});
    TurbidStateStorage next = scene.t().states;
    TurbidStateCandidate candidate = make_candidate(4);
    candidate.shaded.converged = {1, 0, 1, 0};
    candidate.sunlit.converged = {1, 1, 0, 0};
    const TurbidStateToken token = next.publish(scene.t().domains.resident(9), std::move(candidate));
    scene.s.commit_turbid_states(std::move(next));

    const OwnedTurbidState& state = scene.t().states.states.at(token.state_id);
    const tarn::vulkan::TurbidStateBuffers* buffers = scene.s.turbid_state_buffers(token.state_id);
    ASSERT_NE(buffers, nullptr);
    std::vector<float> values(32 * 4);
    buffers->values->download(values.data(), values.size() * sizeof(float));
    const auto block = [&](std::size_t b) { return std::vector<float>(values.begin() + 4 * b, values.begin() + 4 * b + 4); };
    EXPECT_EQ(block(0), state.p_sun);
    // With four samples per block, block 0 is p_sun, the sunlit fields start at block 1, the
    // shaded ones at 16 and the weights fill block 31, which leaves room for 15 fields per branch.
    for (std::size_t f = 0; f < kTurbidStateFieldCount; ++f) {
        EXPECT_EQ(block(1 + f), state.sunlit.fields[f]) << f;
        EXPECT_EQ(block(16 + f), state.shaded.fields[f]) << f;
    }
    EXPECT_EQ(block(31), state.sample_weights);
    std::vector<uint32_t> flags(4);
    buffers->flags->download(flags.data(), flags.size() * sizeof(uint32_t));
    // Bit 0 is the sunlit mask and bit 1 the shaded one: sample 1 converged only sunlit and gives
    // 1, sample 2 only shaded and gives 2, sample 0 both and gives 3.
    EXPECT_EQ(flags, (std::vector<uint32_t>{3, 1, 2, 0}));

    const TurbidDomainStorage::Resident& resident = scene.t().domains.resident(9);
    const tarn::vulkan::TurbidDomainBuffers* domain = scene.s.turbid_domain_buffers(9);
    std::vector<uint64_t> offsets(3);
    domain->owner_offsets->download(offsets.data(), offsets.size() * sizeof(uint64_t));
    EXPECT_EQ(offsets, resident.accepted.owner_offsets);
    std::vector<char> samples(domain->samples->size);
    domain->samples->download(samples.data(), samples.size());
    EXPECT_EQ(std::memcmp(samples.data(), resident.accepted.samples.data(), samples.size()), 0);

    // The rebuilt domain's state, its buffers and its catalog entry go in the same commit.
    TurbidDomainStorage rebuilt = scene.t().domains;
    rebuilt.residents.at(109).resident_revision = 2;
    rebuilt.residents.at(109).request.description.transport_revision += 1;
    // Taken before the commit: the dropped state frees two buffers, values and flags, under the
    // state counters, while the old domain's two show in the domain counters.
    const uint64_t freed = scene.t().state_counters.free_count;
    scene.s.commit_turbid_domains(std::move(rebuilt), {3, 9});
    EXPECT_EQ(scene.t().states.states.count(token.state_id), 0u);
    EXPECT_EQ(scene.s.turbid_state_buffers(token.state_id), nullptr);
    EXPECT_TRUE(scene.t().catalog.entries().empty());
    EXPECT_EQ(scene.t().state_counters.free_count, freed + 2);
    EXPECT_EQ(scene.domains(), (Records{{3, 1, 1}, {9, 2, 3}}));
    // From {4, 4, 0, 2, 1}: domain 9 alone is rebuilt, with two allocations, two uploads, two
    // frees and one generation, in a second commit.
    EXPECT_EQ(counters(scene.t().domain_counters), (Counters{6, 6, 2, 3, 2}));
}

}  // namespace
