#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../../common/failure_message.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/joint_thermo_physiology_staging.h"
#include "joint_staging_fixture.h"

namespace {

using namespace tarn;
using backend::OwnedJointThermoPhysiologyRequest;
using backend::TurbidStateField;
using embree::EmbreeSceneManager;
using embree::StagedJointThermoPhysiology;
using embree::TurbidLeafRRTResult;
using turbid::TurbidWorkflowStage;

using test::CountingRrt;
using test::install_state;
using test::kDomain;
using test::make_scene;
using test::mesh_request;
using test::turbid_request;

// The request started from the temperatures a converged solve of it ended at.
OwnedJointThermoPhysiologyRequest balanced(OwnedJointThermoPhysiologyRequest r, const EmbreeSceneManager& scene) {
    CountingRrt rrt;
    const StagedJointThermoPhysiology solved = embree::stage_joint_thermo_physiology(scene, r, rrt.function());
    EXPECT_EQ(solved.state.converged, 1);
    r.initial_temperature = solved.state.temperature;
    r.initial_temperature_sunlit = solved.state.temperature_sunlit;
    r.initial_temperature_shaded = solved.state.temperature_shaded;
    return r;
}

// Every run ends with a radiation stage and an evaluating pass: an
// unconverged single pass needs a second radiation stage, and so does a
// balanced start, which converges after its first solving pass.
TEST(JointStaging, LoopShape) {
    EmbreeSceneManager scene;
    make_scene(scene);
    OwnedJointThermoPhysiologyRequest far = mesh_request();
    far.initial_temperature_sunlit = far.initial_temperature_shaded = {340.0f, 340.0f};
    far.max_iterations = 1;
    struct Case {
        const char* name;
        OwnedJointThermoPhysiologyRequest request;
        uint8_t converged;
    };
    const Case cases[] = {{"unconverged", far, 0}, {"balanced", balanced(mesh_request(), scene), 1}};
    for (const Case& c : cases) {
        CountingRrt rrt;
        const StagedJointThermoPhysiology s = embree::stage_joint_thermo_physiology(scene, c.request, rrt.function());
        EXPECT_EQ(s.state.iterations, 1u) << c.name;
        EXPECT_EQ(s.state.converged, c.converged) << c.name;
        EXPECT_EQ(rrt.calls, 2) << c.name;
        EXPECT_EQ(s.state.temperature_change_history.size(), 1u) << c.name;
        EXPECT_EQ(s.state.energy_residual_history, std::vector<float>{s.state.max_energy_residual}) << c.name;
        EXPECT_EQ(s.state.workflow_revision, 4u) << c.name;
        EXPECT_EQ(s.state.scientific_fingerprint, c.request.environment_fingerprint) << c.name;
        EXPECT_EQ(s.publication.primitive_temperature, s.state.primitive_temperature) << c.name;
        EXPECT_EQ(s.turbid_token.state_id, 0u) << c.name;
        EXPECT_TRUE(s.storage.states.empty()) << c.name;
    }
}

// A converging run from afar: one history entry per solving pass, and the
// identifier drawn anew for every staging, converged or not.
TEST(JointStaging, ConvergesAndDrawsAnIdentifierPerStaging) {
    EmbreeSceneManager scene;
    make_scene(scene);
    CountingRrt rrt;
    const StagedJointThermoPhysiology a = embree::stage_joint_thermo_physiology(scene, mesh_request(), rrt.function());
    ASSERT_EQ(a.state.converged, 1);
    EXPECT_GT(a.state.iterations, 1u);
    EXPECT_EQ(a.state.temperature_change_history.size(), a.state.iterations);
    EXPECT_LE(a.state.max_temperature_change, 0.05f);
    EXPECT_LE(a.state.max_energy_residual, 1.0f);
    OwnedJointThermoPhysiologyRequest short_run = mesh_request();
    short_run.max_iterations = 1;
    const StagedJointThermoPhysiology b = embree::stage_joint_thermo_physiology(scene, short_run, rrt.function());
    EXPECT_EQ(b.state.converged, 0);
    EXPECT_NE(a.state.state_id, 0u);
    EXPECT_GT(b.state.state_id, a.state.state_id);
}

// Refusals before any work: the transport is never called.
TEST(JointStaging, RefusesBeforeAnyWork) {
    EmbreeSceneManager unbuilt;
    make_scene(unbuilt, false);
    CountingRrt rrt;
    EXPECT_EQ(test::runtime_failure([&] { embree::stage_joint_thermo_physiology(unbuilt, mesh_request(), rrt.function()); }),
              "Embree joint thermo-physiology requires a built scene. No fallback was performed.");

    // A domain without a current state is named; one whose current state is of another stage is not.
    const std::pair<int, std::string> cases[] = {
        {-1, "joint Turbid state requires resident radiation for domain 7"},
        {static_cast<int>(TurbidWorkflowStage::kStaticPhysiology), "joint Turbid state requires resident radiation"},
    };
    for (const auto& [stage, message] : cases) {
        EmbreeSceneManager scene;
        make_scene(scene);
        if (stage >= 0) install_state(scene, static_cast<TurbidWorkflowStage>(stage));
        EXPECT_EQ(test::failure([&] { embree::stage_joint_thermo_physiology(scene, turbid_request(), rrt.function()); }),
                  message)
            << stage;
    }
    EXPECT_EQ(rrt.calls, 0);
}

// A converged run stages the domain's static-physiology state in a copy of
// the store: each sample takes its owner element's branches, the rest of the
// radiation state stays; the scene keeps its radiation state.
TEST(JointStaging, ConvergedRunStagesTheTurbidState) {
    EmbreeSceneManager scene;
    make_scene(scene);
    install_state(scene, TurbidWorkflowStage::kRadiation);
    const backend::OwnedTurbidState radiation = scene.turbid_residency().states.states.begin()->second;
    CountingRrt rrt;
    const OwnedJointThermoPhysiologyRequest r = turbid_request();
    const StagedJointThermoPhysiology s = embree::stage_joint_thermo_physiology(scene, r, rrt.function());
    ASSERT_EQ(s.state.converged, 1);
    ASSERT_EQ(s.state.turbid_tokens.size(), 1u);
    EXPECT_EQ(s.state.turbid_tokens[0].first, kDomain);
    EXPECT_EQ(s.state.turbid_tokens[0].second, s.turbid_token);
    EXPECT_EQ(s.turbid_token.stage, TurbidWorkflowStage::kStaticPhysiology);
    EXPECT_EQ(s.turbid_token.workflow_revision, 4u);
    EXPECT_EQ(s.turbid_token.scientific_fingerprint, r.environment_fingerprint);

    const backend::OwnedTurbidState& staged = s.storage.resolve(s.turbid_token, scene.turbid_domains());
    EXPECT_EQ(s.storage.domain_index.at(kDomain), s.turbid_token.state_id);
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t e = 2 + k / 2;  // owner k / 2
        EXPECT_EQ(staged.p_sun[k], r.sunlit_fraction[e]) << k;
        EXPECT_EQ(staged.sunlit[TurbidStateField::kTemperature][k], s.state.temperature_sunlit[e]) << k;
        EXPECT_EQ(staged.shaded[TurbidStateField::kGs][k], s.state.gs_shaded[e]) << k;
        EXPECT_EQ(staged.sunlit.converged[k], 1) << k;
        EXPECT_EQ(staged.sunlit[TurbidStateField::kApar][k], radiation.sunlit[TurbidStateField::kApar][k]) << k;
    }
    EXPECT_EQ(staged.owner_formulations, (std::vector<uint8_t>{255, 255}));
    EXPECT_EQ(scene.turbid_residency().states.states.begin()->second.token.stage, TurbidWorkflowStage::kRadiation);
}

// An unconverged run publishes nothing.
TEST(JointStaging, UnconvergedRunStagesNoTurbidState) {
    EmbreeSceneManager scene;
    make_scene(scene);
    install_state(scene, TurbidWorkflowStage::kRadiation);
    OwnedJointThermoPhysiologyRequest r = turbid_request();
    r.max_iterations = 1;
    r.initial_temperature_sunlit[0] = 340.0f;
    CountingRrt rrt;
    const StagedJointThermoPhysiology s = embree::stage_joint_thermo_physiology(scene, r, rrt.function());
    EXPECT_EQ(s.state.converged, 0);
    EXPECT_TRUE(s.storage.states.empty());
    EXPECT_TRUE(s.state.turbid_tokens.empty());
    EXPECT_EQ(rrt.calls, 4);  // two radiation stages of a mesh and a turbid pass each
}

}  // namespace
