// Two-phase process state-field publications of an OptiX scene: staging
// changes nothing of the scene (also when refused or failing half-way),
// adoption installs the staged tables and hands the old ones back.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/cpp/optix/scene/optix_scene_test.h"

namespace {

namespace emulation = tarn::cuda::emulation;
using tarn::test::OptixSceneTest;

// Each test starts with a temperature field already published for two primitives, one per
// triangle. That gives adoption old tables to hand back, and gives the refusal test a state that
// could be damaged.
class OptixStateFieldPublication : public OptixSceneTest {
protected:
    void SetUp() override {
        OptixSceneTest::SetUp();
        add_triangle();
        add_triangle();
        scene_->build();
        scene_->set_primitive_temperatures({290.0f, 291.0f});
    }
};

TEST_F(OptixStateFieldPublication, RefusalsAndFailuresLeaveTheSceneAndTheDeviceAsTheyWere) {
    // The record, the revision and the number of live allocations together are the state a failed
    // staging has to preserve.
    const tarn::optix::SceneData before = scene_->get_scene_data();
    const uint64_t revision = scene_->process_state_revision();
    const std::size_t live = emulation::live_allocations();

    // At the largest uint64_t there is no next revision, so staging has to throw instead of
    // wrapping round to 0.
    scene_->set_process_state_revision_for_test(std::numeric_limits<uint64_t>::max());
    try {
        scene_->stage_process_temperature_state_field({300.0f, 301.0f});
        FAIL() << "an exhausted revision was staged";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "OptiX process StateField revision exhausted");
    }
    EXPECT_EQ(emulation::live_allocations(), live);
    // Restored before the next case, which would otherwise stop at the revision check and not
    // reach its allocations.
    scene_->set_process_state_revision_for_test(revision);

    // Descriptors, resources, values: the third allocation fails.
    emulation::fail_allocation(3);
    try {
        scene_->stage_process_temperature_state_field({300.0f, 301.0f});
        FAIL() << "the value upload did not fail";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 tests for a prefix, so the text after the dash may vary.
        EXPECT_EQ(std::string(e.what()).rfind("CUDA: staged process state value upload - ", 0), 0u) << e.what();
    }
    // The two uploads that succeeded before the failing one must have been released again.
    EXPECT_EQ(emulation::live_allocations(), live);
    const tarn::optix::SceneData after = scene_->get_scene_data();
    // The whole record is compared, addresses and counts included, so a table swapped half-way
    // would show.
    EXPECT_EQ(std::memcmp(&after, &before, sizeof(after)), 0);
    EXPECT_EQ(scene_->process_state_revision(), revision);
}

TEST_F(OptixStateFieldPublication, AdoptionInstallsTheStagedTablesAndTheOldOnesGoOnce) {
    const tarn::optix::SceneData before = scene_->get_scene_data();
    const uint64_t revision = scene_->process_state_revision();
    {
        tarn::optix::StagedProcessStateFieldPublication staged =
            scene_->stage_process_temperature_state_field({300.0f, 301.0f});
        // The staged object already carries the next number, while the scene keeps its own until
        // adoption.
        EXPECT_EQ(staged.revision, revision + 1);
        EXPECT_EQ(scene_->process_state_revision(), revision);
        // Noted before adoption, because adopting exchanges the buffers and staged then holds the
        // old ones.
        const uint64_t staged_values = reinterpret_cast<uint64_t>(staged.device_values.data());
        scene_->adopt_process_state_field_publication(staged);
        const tarn::optix::SceneData d = scene_->get_scene_data();
        EXPECT_EQ(d.state_values, staged_values);
        EXPECT_EQ(download<float>(d.state_values, d.state_value_count), (std::vector<float>{300.0f, 301.0f}));
        EXPECT_EQ(scene_->process_state_revision(), revision + 1);
        EXPECT_EQ(reinterpret_cast<uint64_t>(staged.device_values.data()), before.state_values);
        // Moving must pass ownership on without freeing: the source ends up null and the release
        // count stands still, so that the old tables are freed by one owner only when the scope
        // closes.
        const uint64_t releases = emulation::counters().releases;
        tarn::optix::StagedProcessStateFieldPublication moved = std::move(staged);
        EXPECT_EQ(staged.device_values.data(), nullptr);
        EXPECT_EQ(emulation::counters().releases, releases);
    }
    // An empty vector stages a clear of the temperature field.
    tarn::optix::StagedProcessStateFieldPublication cleared = scene_->stage_process_temperature_state_field({});
    scene_->adopt_process_state_field_publication(cleared);
    // Clearing leaves no value table, hence address 0, but it still counts as a publication: two
    // adoptions take the revision to revision + 2.
    EXPECT_EQ(scene_->get_scene_data().state_values, 0u);
    EXPECT_EQ(scene_->process_state_revision(), revision + 2);
}

}  // namespace
