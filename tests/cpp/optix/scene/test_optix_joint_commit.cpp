// A staged joint result committed into an OptiX scene: the host state and
// sources, the device state buffers that follow them and the device half,
// generation 1 then 2; a refused commit (the injected generation failure, a
// turbid commit checkpoint) installs nothing and frees what it was given.
#include <string>
#include <utility>
#include <vector>

#include "common/process/joint/joint_thermo_physiology_staging.h"
#include "optix/scene/joint_thermo_physiology_commit.h"
#include "tests/cpp/optix/kernels/joint/joint_mesh_fixture.h"
#include "tests/cpp/optix/scene/optix_scene_test.h"

namespace {

using namespace tarn;

// Runs whole joint commits against the emulated device. Each test stages a device solve with
// stage(), moves the staged host half and the device run into the scene, and compares the scene's
// state id, temperatures, device address, generation counter and live allocations with what was
// noted before the commit. The allocation baseline is placed by outcome: after staging where the
// commit succeeds, before staging where it is refused and everything staged must be gone again.
class OptixJointCommit : public test::OptixSceneTest {
protected:
    void SetUp() override {
        OptixSceneTest::SetUp();
        // stage() sizes its radiation by the scene's instance count, so the scene has to be built
        // here first, with as many triangles as kTop has entries.
        for (std::size_t i = 0; i < test::kTop.size(); ++i) add_triangle();
        scene_->set_populate_primitive_soa(true);
        scene_->build();  // one identity instance per triangle
    }
    // A run of the fixture's request staged on the device, with its identity.
    std::pair<backend::StagedJointThermoPhysiology, optix::JointDeviceRun> stage() {
        test::FixedRadiation radiation(static_cast<std::size_t>(scene_->num_instances()));
        optix::JointDeviceSolve solve = radiation.device(test::five_element_joint_request());
        backend::StagedJointThermoPhysiology staged;
        staged.state = std::move(solve.state);
        // A fresh id for each staging tells this commit's state from the previous one; 0 is what a
        // scene without a commit reports.
        staged.state.state_id = backend::next_joint_state_id();
        staged.publication = std::move(solve.publication);
        return {std::move(staged), std::move(solve.run)};
    }
};

TEST_F(OptixJointCommit, CommitsInstallTheHostAndDeviceHalves) {
    for (uint64_t generation : {1u, 2u}) {
        SCOPED_TRACE("generation " + std::to_string(generation));
        auto [staged, run] = stage();
        const uint64_t id = staged.state.state_id;
        // Copied, like the id above and the device address below, before the commit, because
        // staged and run are moved into it.
        const std::vector<float> temperatures = staged.publication.primitive_temperature;
        const float* values = run.values.data();
        // Counted once staging has allocated, so the incoming values are already in the figure and
        // a difference comes from the commit itself.
        const std::size_t live = cuda::emulation::live_allocations();
        optix::commit_joint_thermo_physiology_optix(*scene_, std::move(staged), std::move(run));
        EXPECT_EQ(scene_->joint_state().state_id, id);
        EXPECT_EQ(scene_->primitive_state().temperatures, temperatures);
        // The address is the one the run had, so the commit takes the device buffer over and does
        // not copy it.
        EXPECT_EQ(scene_->joint_device().values(), values);
        EXPECT_EQ(scene_->joint_device().counters().joint_generation, generation);
        // The second commit frees the first's values.
        EXPECT_EQ(cuda::emulation::live_allocations(), generation == 1 ? live : live - 1);
        // Brings the device buffers up to the committed host state before the snapshot reads them.
        // It stands after the allocation count, which would otherwise include buffers made here.
        scene_->sync_state();
        EXPECT_EQ(scene_->snapshot_joint_thermal_source_publication().primitive_temperature, temperatures);
    }
}

TEST_F(OptixJointCommit, RefusedCommitsInstallNothing) {
    const struct {
        const char* name;
        void (*arm)(optix::SceneManager&);
        const char* message;
    } rows[] = {
        {"generation", [](optix::SceneManager& s) { s.joint_device().fail_next_generation(); },
         "Injected OptiX joint generation allocation failure. No fallback was performed."},
        {"before publish", [](optix::SceneManager& s) { s.set_turbid_commit_failure("joint_before_publish"); },
         "Injected OptiX Turbid commit failure: joint_before_publish"},
    };
    // Counted before stage(), unlike in the test above, since a refusal must give back the staged
    // buffers as well.
    const std::size_t live = cuda::emulation::live_allocations();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // The block ends the life of both locals before the allocations are compared, so a
            // buffer still held by them is not taken for one the scene kept.
            auto [staged, run] = stage();
            row.arm(*scene_);
            try {
                optix::commit_joint_thermo_physiology_optix(*scene_, std::move(staged), std::move(run));
                ADD_FAILURE() << "committed";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), row.message);
            }
        }
        EXPECT_EQ(scene_->joint_state().state_id, 0u);
        EXPECT_TRUE(scene_->primitive_state().temperatures.empty());
        EXPECT_FALSE(scene_->joint_device().has_values());
        EXPECT_EQ(scene_->joint_device().counters().joint_generation, 0u);
        EXPECT_EQ(cuda::emulation::live_allocations(), live);
    }
    // The next commit runs clean.
    auto [staged, run] = stage();
    optix::commit_joint_thermo_physiology_optix(*scene_, std::move(staged), std::move(run));
    // The first commit to succeed gets generation 1, so the two refusals used up no number.
    EXPECT_EQ(scene_->joint_device().counters().joint_generation, 1u);
}

}  // namespace
