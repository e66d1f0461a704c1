// The LiDAR programs in the twin, through the driver, against the CPU module
// on the same scenes and pulses: the direct return of a plane head on, and a
// leaf canopy's waveforms and returns. The twin runs a pulse's beam samples
// in the CPU's order, so the sums agree to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_simulation.h"
#include "tests/cpp/optix/emulation/twin_program_fixture.h"
#include "tests/cpp/vulkan/passes/lidar/lidar_scenes.h"

namespace {

using namespace tarn;
using vulkan_test::LidarPulses;

class LidarPrograms : public test::TwinProgramTest {
protected:
    void SetUp() override { start({"__raygen__lidar"}); }
    void TearDown() override { stop(); }

    // Runs `r` on both: the twin's waveforms within 1e-4 of the CPU's peak,
    // the same returns in count, pulse, range and position. The CPU's result first.
    std::pair<lidar::LidarResult, lidar::LidarResult> expect_cpu_waveforms(const requests::LidarRequest& r) {
        lidar::LidarResult cpu = embree::simulate_lidar(cpu_, r);
        lidar::LidarResult twin = simulator().simulate_lidar(*scene_, r);
        EXPECT_EQ(twin.waveform.size(), cpu.waveform.size());
        const float peak = *std::max_element(cpu.waveform.begin(), cpu.waveform.end());
        EXPECT_GT(peak, 0.0f);
        for (std::size_t k = 0; k < cpu.waveform.size() && k < twin.waveform.size(); ++k)
            EXPECT_NEAR(twin.waveform[k], cpu.waveform[k], 1e-4f * peak) << k;
        EXPECT_EQ(twin.num_returns, cpu.num_returns);
        for (std::size_t i = 0; i < cpu.points.size() && i < twin.points.size(); ++i)
            for (const int c : {4, 5, 6, 7}) EXPECT_EQ(twin.points[i][c], cpu.points[i][c]) << i << " " << c;
        return {std::move(cpu), std::move(twin)};
    }

    embree::EmbreeSceneManager cpu_;
};

// Pulses head on at 10 m, every third one from below (no return). The
// device reserves direct records in whatever order its threads finish (here
// launches shuffled) and the CPU's threads take pulses in any order: both
// list the records by pulse.
TEST_F(LidarPrograms, DirectReturnsOfAPlaneHeadOnComeInPulseOrder) {
    vulkan_test::build_plane(cpu_, 0.5f);
    vulkan_test::build_plane(*scene_, 0.5f);
    LidarPulses pulses;
    for (int p = 0; p < 48; ++p) {
        const float x = -4.0f + 0.25f * static_cast<float>(p % 32);
        pulses.add({x, 1.0f, p % 3 == 2 ? -10.0f : 10.0f}, {0, 0, p % 2 == 0 ? -2.0f : -1.0f});
    }
    requests::LidarRequest r = pulses.request(true);
    r.num_threads = 4;
    const lidar::LidarResult cpu = embree::simulate_lidar(cpu_, r);
    library_.shuffle_launches(5);
    const lidar::LidarResult twin = simulator().simulate_lidar(*scene_, r);
    ASSERT_EQ(cpu.num_returns, 32);
    ASSERT_EQ(twin.points.size(), cpu.points.size());
    for (std::size_t i = 0; i < cpu.points.size(); ++i) {
        EXPECT_EQ(cpu.points[i][7], static_cast<float>(i + i / 2)) << i;  // pulses 0, 1, 3, 4, 6, ...
        EXPECT_EQ(cpu.points[i][6], 10.0f) << i;
        EXPECT_NEAR(cpu.points[i][3], 1.5915e-4f, 1e-8f) << i;
        for (int c = 0; c < 8; ++c) EXPECT_EQ(twin.points[i][c], cpu.points[i][c]) << i << " " << c;
    }
    EXPECT_EQ(twin.timeline.identity_xor, cpu.timeline.identity_xor);
}

TEST_F(LidarPrograms, CanopyWaveformsAndReturnsAreTheCpus) {
    vulkan_test::build_leaf_canopy(cpu_);
    vulkan_test::build_leaf_canopy(*scene_);
    LidarPulses pulses;
    for (int k = 0; k < 5; ++k) pulses.add({-2.0f + 0.8f * static_cast<float>(k), -1.5f, 12.0f}, {0.05f, 0.1f, -1.0f});
    requests::LidarRequest r = pulses.request();
    r.beam_samples_per_dim = 6;
    r.beam_half_angle_rad = 0.05f;  // wide enough to spread over several leaves
    r.num_wavelengths = 2;
    r.max_range = 20.0f;
    const auto [cpu, twin] = expect_cpu_waveforms(r);
    const float peak = *std::max_element(cpu.waveform.begin(), cpu.waveform.end());
    ASSERT_GT(cpu.num_returns, 5);  // leaves above the ground
    ASSERT_EQ(twin.num_returns, cpu.num_returns);
    for (std::size_t i = 0; i < cpu.points.size(); ++i)
        EXPECT_NEAR(twin.points[i][3], cpu.points[i][3], 1e-4f * cpu.points[i][3]) << i;
    EXPECT_EQ(twin.timeline.identity_xor, cpu.timeline.identity_xor);

    // Samples in any order and candidates reversed: only the order of the
    // waveform's float additions changes.
    library_.shuffle_launches(11);
    optix::twin::set_candidate_order(optix::twin::CandidateOrder::reversed);
    const lidar::LidarResult shuffled = simulator().simulate_lidar(*scene_, r);
    for (std::size_t k = 0; k < cpu.waveform.size(); ++k)
        ASSERT_NEAR(shuffled.waveform[k], twin.waveform[k], 1e-6f * peak) << k;
    ASSERT_EQ(shuffled.num_returns, twin.num_returns);
    for (std::size_t i = 0; i < twin.points.size(); ++i) EXPECT_EQ(shuffled.points[i][6], twin.points[i][6]) << i;
}

// Beam samples through a leaf slab: its volume echoes and the attenuated
// ground echo, as the CPU walks them, also from inside the slab.
TEST_F(LidarPrograms, TurbidSlabWaveformsAreTheCpus) {
    vulkan_test::build_turbid_slab(cpu_);
    vulkan_test::build_turbid_slab(*scene_);
    LidarPulses pulses;
    pulses.add({0.5f, -1.0f, 12.0f}, {0.05f, 0.1f, -1.0f});
    pulses.add({-2.0f, 1.0f, 9.0f}, {0.3f, 0.0f, -1.0f});
    pulses.add({1.0f, 1.0f, 5.0f}, {0.0f, 0.0f, -1.0f});  // from inside the slab
    requests::LidarRequest r = pulses.request();
    r.beam_samples_per_dim = 4;
    r.beam_half_angle_rad = 0.05f;
    r.num_wavelengths = 2;
    r.max_range = 20.0f;
    const lidar::LidarResult cpu = expect_cpu_waveforms(r).first;
    const auto lit = std::count_if(cpu.waveform.begin(), cpu.waveform.end(), [](float v) { return v > 0.0f; });
    EXPECT_GT(lit, 3 * 2 * 3);  // the slab's bins, not the ground's alone
}

// A start inside nine nested media (more than a path holds) refuses the call
// on both, before any result.
TEST_F(LidarPrograms, MediaThatCannotBeHeldAroundThePulseRefuseTheCall) {
    vulkan_test::build_nested_media(cpu_);
    vulkan_test::build_nested_media(*scene_);
    LidarPulses pulses;
    pulses.add({0, 0, 0}, {0, 0, -1});
    EXPECT_THROW(embree::simulate_lidar(cpu_, pulses.request()), backend::TransportFailure);
    EXPECT_THROW(simulator().simulate_lidar(*scene_, pulses.request()), backend::TransportFailure);
}

}  // namespace
