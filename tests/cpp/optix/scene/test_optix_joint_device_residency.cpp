// The device half of the joint commits on an OptiX scene: generations 1
// then 2 with the counts added up and the previous values freed, and the
// preflight's refusals, the injected one once, each changing nothing.
#include <limits>
#include <stdexcept>
#include <string>

#include "tests/cpp/optix/scene/optix_scene_test.h"

namespace {

using tarn::cuda::DeviceBuffer;
using tarn::optix::JointDeviceResidency;
using tarn::test::OptixSceneTest;

// Drives the device half of a joint commit by itself. preflight checks a staged buffer and returns
// the next generation without storing it; install then takes the buffer over, records that
// generation and adds the run's counts to the totals. This helper makes the staged buffer for both
// tests, which look at its address and ownership and not at its contents.
DeviceBuffer<float> values() {
    DeviceBuffer<float> b;
    EXPECT_EQ(b.allocate(26), tarn::cuda::kSuccess);
    return b;
}

TEST_F(OptixSceneTest, JointCommitsAdvanceTheGenerationsAndFreeTheOldValues) {
    JointDeviceResidency& joint = scene_->joint_device();
    EXPECT_FALSE(joint.has_values());
    // Two runs with different counts, so that sums can be told from last values: 3 + 5 = 8 traces,
    // 2 + 1 = 3 dispatches and 4 + 2 = 6 downloads.
    const struct {
        uint64_t traces, dispatches, downloads;
    } runs[] = {{3, 2, 4}, {5, 1, 2}};
    uint64_t generation = 0;
    for (const auto& run : runs) {
        DeviceBuffer<float> staged = values();
        const float* address = staged.data();
        // preflight has to come before install, which takes the generation as an argument and does
        // not work it out.
        generation = joint.preflight(staged);
        const std::size_t live = tarn::cuda::emulation::live_allocations();
        joint.install(std::move(staged), generation, run.traces, run.dispatches, run.downloads);
        EXPECT_EQ(joint.values(), address);
        // The first commit frees nothing; the second frees the first's values.
        EXPECT_EQ(tarn::cuda::emulation::live_allocations(), generation == 1 ? live : live - 1);
    }
    const tarn::optix::JointDeviceCounters& c = joint.counters();
    EXPECT_EQ(generation, 2u);
    EXPECT_EQ(c.joint_generation, 2u);
    EXPECT_EQ(c.mesh_generation, 2u);
    EXPECT_EQ(c.turbid_generation, 2u);
    EXPECT_EQ(c.transport_traces, 8u);
    EXPECT_EQ(c.iteration_dispatches, 3u);
    EXPECT_EQ(c.scalar_downloads, 6u);
    // install is given no element download count, so this one stays at 0.
    EXPECT_EQ(c.element_downloads, 0u);
    scene_->free_gpu();
    EXPECT_FALSE(joint.has_values());
}

TEST_F(OptixSceneTest, JointPreflightRefusesInOrderAndChangesNothing) {
    JointDeviceResidency& joint = scene_->joint_device();
    const DeviceBuffer<float> none;
    const DeviceBuffer<float> staged = values();
    const auto message = [&](const DeviceBuffer<float>& v) -> std::string {
        try {
            joint.preflight(v);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    joint.fail_next_generation();
    EXPECT_EQ(message(none), "OptiX joint thermo-physiology values are missing");  // before the flag is spent
    EXPECT_THROW(joint.preflight(staged), std::overflow_error);
    EXPECT_EQ(joint.preflight(staged), 1u);  // once only
    // preflight has just returned 1 while the counter still reads 0; install is what moves it.
    EXPECT_EQ(joint.counters().joint_generation, 0u);

    DeviceBuffer<float> last = values();
    // Puts the scene at the largest uint64_t. One more would wrap round to 0, so the next
    // preflight has to refuse.
    joint.install(std::move(last), std::numeric_limits<uint64_t>::max(), 0, 0, 0);
    EXPECT_EQ(message(staged), "OptiX joint thermo-physiology generation exhausted. No fallback was performed.");
    // Both reasons to refuse now hold, and the injected one is reported, so it is checked ahead of
    // exhaustion.
    joint.fail_next_generation();
    EXPECT_EQ(message(staged), "Injected OptiX joint generation allocation failure. No fallback was performed.");
}

}  // namespace
