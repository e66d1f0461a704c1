/*
 * Checks that committing a staged joint result to a scene is all or nothing. Staging works on a
 * const scene and returns the new state, thermal sources and turbid storage; the commit then moves
 * them in. Each test installs a radiation state, stages a request, takes a snapshot and arms a
 * named failure before committing. One failure must fire and change nothing, the other must never
 * be reached.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../../common/failure_message.h"
#include "common/process/joint/joint_thermo_physiology_commit.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/joint_thermo_physiology_staging.h"
#include "joint_staging_fixture.h"

namespace {

using namespace tarn;
using embree::EmbreeSceneManager;
using embree::StagedJointThermoPhysiology;
using test::TurbidWorkflowStage;

// What a commit may change, taken before it.
struct SceneSnapshot {
    // The generation is the revision of the primitive state, while the two counts belong to the
    // turbid stores. They move independently: a commit without turbid states advances the first
    // and leaves the commit count alone.
    uint64_t joint_state_id, generation, generation_count, commit_count;
    std::vector<float> temperatures, emissivities, instance_sunlit;
    std::size_t descriptors;
    std::vector<TurbidWorkflowStage> stages;

    explicit SceneSnapshot(const EmbreeSceneManager& s)
        : joint_state_id(s.joint_state().state_id),
          generation(s.primitive_state().process_state_revision),
          generation_count(s.turbid_residency().state_counters.generation_count),
          commit_count(s.turbid_residency().state_counters.commit_count),
          temperatures(s.primitive_state().temperatures),
          emissivities(s.primitive_state().emissivities),
          instance_sunlit(s.primitive_state().instance_thermal.temperature_sunlit),
          descriptors(s.field_descriptors().size()) {
        // Records one stage per stored state, so a snapshot also differs when a state is added or
        // dropped.
        for (const auto& [id, state] : s.turbid_residency().states.states) stages.push_back(state.token.stage);
    }
    bool operator==(const SceneSnapshot& o) const {
        return joint_state_id == o.joint_state_id && generation == o.generation &&
               generation_count == o.generation_count && commit_count == o.commit_count &&
               temperatures == o.temperatures && emissivities == o.emissivities &&
               instance_sunlit == o.instance_sunlit && descriptors == o.descriptors && stages == o.stages;
    }
};

// Stages a request with a transport of constant longwave and expects the solve to converge, so
// that the tests commit a finished result. The transport's callable points back at the local
// object, which therefore has to live until staging returns.
StagedJointThermoPhysiology stage(const EmbreeSceneManager& scene, const test::OwnedJointRequest& request) {
    test::CountingRrt rrt;
    StagedJointThermoPhysiology s = embree::stage_joint_thermo_physiology(scene, request, rrt.function());
    EXPECT_EQ(s.state.converged, 1);
    return s;
}

// A failure at the last checkpoint leaves every part of the scene as it was;
// the same staged result then commits whole: joint state, thermal sources,
// the temperature state field at the next generation and the turbid state.
TEST(JointCommit, FailureAtTheLastCheckpointChangesNothing) {
    EmbreeSceneManager scene;
    test::make_scene(scene);
    // Starting from a radiation state lets the last check see the replacement: there is still one
    // state, but its stage has become kStaticPhysiology.
    test::install_state(scene, TurbidWorkflowStage::kRadiation);
    StagedJointThermoPhysiology staged = stage(scene, test::turbid_request());
    // The expected values are copied now because the final commit moves the staged result away.
    const uint64_t id = staged.state.state_id;
    const std::vector<float> temperatures = staged.publication.primitive_temperature;
    const std::vector<float> instance_sunlit = staged.publication.instance_temperature_sunlit;

    const SceneSnapshot before(scene);
    scene.set_turbid_commit_failure("joint_before_publish");
    EXPECT_EQ(test::runtime_failure([&] {
                  // The commit gets copies, since the same staged result is needed again for the
                  // commit that succeeds.
                  scene.commit_joint_thermo_physiology(backend::JointThermoPhysiologyState(staged.state),
                                                       backend::JointThermalSourcePublication(staged.publication),
                                                       backend::TurbidStateStorage(staged.storage), true);
              }),
              "Injected Embree Turbid commit failure: joint_before_publish");
    EXPECT_TRUE(SceneSnapshot(scene) == before);

    // Nothing here disarms the failure, so the test expects it to be spent once it has fired.
    backend::commit_joint_thermo_physiology(scene, std::move(staged));
    EXPECT_EQ(scene.joint_state().state_id, id);
    EXPECT_EQ(scene.primitive_state().temperatures, temperatures);
    EXPECT_EQ(scene.primitive_state().instance_thermal.temperature_sunlit, instance_sunlit);
    // Exactly one step after two attempts: the failed commit must not use up a revision. The two
    // turbid counters below follow the same rule.
    EXPECT_EQ(scene.primitive_state().process_state_revision, before.generation + 1);
    EXPECT_TRUE(scene.has_process_state_fields());
    EXPECT_EQ(scene.turbid_residency().state_counters.commit_count, before.commit_count + 1);
    EXPECT_EQ(scene.turbid_residency().state_counters.generation_count, before.generation_count + 1);
    // This has to be an ASSERT, because the next check dereferences begin(), which is invalid on
    // an empty container.
    ASSERT_EQ(scene.turbid_residency().states.states.size(), 1u);
    EXPECT_EQ(scene.turbid_residency().states.states.begin()->second.token.stage,
              TurbidWorkflowStage::kStaticPhysiology);
}

// Without turbid states the turbid stores are left alone: the prune
// checkpoint never runs and stays armed.
TEST(JointCommit, WithoutTurbidStatesTheTurbidStoresStay) {
    EmbreeSceneManager scene;
    test::make_scene(scene);
    test::install_state(scene, TurbidWorkflowStage::kRadiation);
    StagedJointThermoPhysiology staged = stage(scene, test::mesh_request());
    const SceneSnapshot before(scene);
    // Serves as a tripwire: if the commit reached the turbid prune, it would throw here and fail
    // the test.
    scene.set_turbid_commit_failure("derived_prune_stage");
    backend::commit_joint_thermo_physiology(scene, std::move(staged));
    const SceneSnapshot after(scene);
    EXPECT_EQ(after.commit_count, before.commit_count);
    EXPECT_EQ(after.stages, before.stages);
    // The mesh part is still published: the revision advances by one and the scene holds a
    // temperature for each of its two triangles.
    EXPECT_EQ(after.generation, before.generation + 1);
    EXPECT_EQ(after.temperatures.size(), 2u);
    // Calling the checkpoint directly must still throw. This proves that the failure was really
    // armed and that the commit did not consume it.
    EXPECT_EQ(test::runtime_failure([&] { scene.fail_turbid_commit_if("derived_prune_stage"); }),
              "Injected Embree Turbid commit failure: derived_prune_stage");
}

}  // namespace
