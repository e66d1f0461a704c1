/*
 * Checks that a scene starts with empty turbid stores, and that a state commit made to fail throws
 * and leaves no state behind, after which the same states commit.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "embree/embree_scene_manager.h"
#include "../../common/turbid/turbid_store_fixtures.h"

namespace {

using namespace tarn;

TEST(EmbreeSceneTurbidStores, NewSceneStartsEmptyAndCommitsStatesItself) {
    embree::EmbreeSceneManager scene;
    // Held by reference, so the checks after each commit see the scene's current stores.
    const backend::TurbidSceneResidency& t = scene.turbid_residency();
    EXPECT_TRUE(t.domains.residents.empty() && t.states.states.empty() && t.fields.fields.empty());
    EXPECT_TRUE(t.catalog.entries().empty());
    EXPECT_EQ(t.state_counters.commit_count + t.state_counters.generation_count + t.domain_counters.commit_count +
                  t.field_counters.commit_count,
              0u);

    backend::TurbidDomainStorage domains;
    test::add_resident(domains, test::make_resident(5, 77));
    scene.install_turbid_domains(std::move(domains));
    backend::TurbidStateStorage next;
    // Reads the resident back from the scene, so the domains must be installed first.
    next.publish(scene.turbid_domains().resident(5), test::make_candidate(4));

    scene.set_turbid_commit_failure("derived_prune_stage");
    try {
        // Passes a copy, as the retry still needs next.
        scene.commit_turbid_states(backend::TurbidStateStorage(next));
        ADD_FAILURE() << "the armed commit went through";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Injected Embree Turbid commit failure: derived_prune_stage");
    }
    EXPECT_TRUE(t.states.states.empty());
    // Nothing disarms the failure in between: it must fire once only, and the failed try goes
    // uncounted.
    scene.commit_turbid_states(std::move(next));
    EXPECT_EQ(t.states.states.size(), 1u);
    EXPECT_EQ(t.catalog.entries().size(), 10u);
    EXPECT_EQ(t.state_counters.commit_count, 1u);
}

}  // namespace
