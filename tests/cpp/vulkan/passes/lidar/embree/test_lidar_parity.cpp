// The Vulkan LiDAR pass against the CPU module on the same scenes and pulses.
// Both tracers are deterministic, so waveforms agree to float rounding (the
// device adds beam samples into bins in any order) and returns exactly in
// bin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../../../lavapipe_device.h"
#include "../../../scene_fixture.h"
#include "../lidar_scenes.h"
#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_simulation.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;
using vulkan_test::LidarPulses;

// Runs each scene and pulse set through the Embree and the Vulkan LiDAR simulators and holds the
// device to the processor's result. A test fills one scene manager of each kind with the same
// shared builder, then passes equal requests to both. Waveform runs go through expect_same_lidar,
// which compares bins, returns and timeline. The direct-mode tests check the returned points
// themselves, with a tighter bound on intensity, and the last test compares failure codes in place
// of results. The fixture adds nothing to LavapipeTest, whose context() every Vulkan scene here is
// created on.
class LidarParity : public vulkan_test::LavapipeTest {};

// An ASSERT here leaves only this helper, so a caller's loop goes on to its next case. The CPU
// result sets the sizes and the scale of the relative tolerances, so swapping the two arguments
// changes what is tested.
void expect_same_lidar(const lidar::LidarResult& cpu, const lidar::LidarResult& gpu, int32_t pulses) {
    ASSERT_EQ(gpu.num_bins, cpu.num_bins);
    ASSERT_EQ(gpu.waveform.size(), cpu.waveform.size());
    // Only equal, contiguous blocks per pulse are assumed. How bins and wavelengths are ordered
    // inside a block does not matter, as long as both tracers use the same order.
    const std::size_t per_pulse = cpu.waveform.size() / static_cast<std::size_t>(pulses);
    for (int32_t p = 0; p < pulses; ++p) {
        const auto first = cpu.waveform.begin() + static_cast<std::ptrdiff_t>(p * per_pulse);
        // The tolerance scales with the pulse's own peak: a peak of 0.02 allows 2e-6 on every
        // value of that pulse, near-empty bins included. A pulse whose CPU waveform is all zeros
        // gets a tolerance of 0, so the device must give exact zeros.
        const float peak = *std::max_element(first, first + static_cast<std::ptrdiff_t>(per_pulse));
        for (std::size_t k = 0; k < per_pulse; ++k)
            ASSERT_NEAR(gpu.waveform[p * per_pulse + k], cpu.waveform[p * per_pulse + k], 1e-4f * peak)
                << "pulse " << p << " value " << k;
    }
    // Must stop the helper on a mismatch, because the loop below indexes the device's points by
    // the CPU's count.
    ASSERT_EQ(gpu.num_returns, cpu.num_returns);
    for (std::size_t i = 0; i < cpu.points.size(); ++i) {
        EXPECT_EQ(gpu.points[i][6], cpu.points[i][6]) << "return " << i;  // same bin, same range
        EXPECT_EQ(gpu.points[i][7], cpu.points[i][7]);
        EXPECT_EQ(gpu.points[i][4], cpu.points[i][4]);
        EXPECT_NEAR(gpu.points[i][3], cpu.points[i][3], 1e-4f * cpu.points[i][3]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(gpu.points[i][c], cpu.points[i][c], 1e-5f);
    }
    EXPECT_EQ(gpu.timeline.num_returns, cpu.timeline.num_returns);
    EXPECT_EQ(gpu.timeline.identity_xor, cpu.timeline.identity_xor);
}

TEST_F(LidarParity, DirectModeHeadOnLambertianPlane) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_plane(cpu_scene, 0.5f);
    vulkan_test::build_plane(gpu_scene, 0.5f);
    LidarPulses pulses;
    pulses.add({0, 0, 10}, {0, 0, -2});  // normalised by both
    pulses.add({3, -1, 10}, {0, 0, -1});
    pulses.add({0, 0, -10}, {0, 0, -1});  // nothing below the plane
    const auto cpu = embree::simulate_lidar(cpu_scene, pulses.request(true));
    const auto gpu = gpu_scene.simulate_lidar(pulses.request(true));
    // Three pulses give two returns, as the last one misses. Both counts are asserted because the
    // loop reads points 0 and 1 of each result.
    ASSERT_EQ(gpu.num_returns, 2);
    ASSERT_EQ(cpu.num_returns, 2);
    const auto& points = gpu.points;  // in pulse order, as the CPU's
    for (std::size_t i = 0; i < 2; ++i) {
        // Column 7 is the pulse's index. It equals the return's index only because the missing
        // pulse was added last; a miss placed earlier would shift it.
        EXPECT_EQ(points[i][7], static_cast<float>(i));
        // One expected value serves both pulses, which start at the same height and strike
        // head-on. The fixed number catches an error that both tracers share, which the comparison
        // with the CPU on the next line cannot.
        EXPECT_NEAR(points[i][3], 1.5915e-4f, 1e-8f);
        EXPECT_NEAR(points[i][3], cpu.points[i][3], 1e-6f * cpu.points[i][3]);
        EXPECT_EQ(points[i][7], cpu.points[i][7]);
        EXPECT_FLOAT_EQ(points[i][6], cpu.points[i][6]);
        EXPECT_EQ(points[i][4], 1.0f);
        EXPECT_EQ(points[i][5], 1.0f);
    }
    EXPECT_EQ(gpu.timeline.identity_xor, cpu.timeline.identity_xor);
    EXPECT_TRUE(gpu.waveform.empty());
}

// Per-primitive state (temperatures and SIF spectra) published on both
// scenes; the general shader binds its tables after the texture sections.
template <class Scene>
void publish_state(Scene& s, std::size_t primitives) {
    // Values differ by primitive: primitive 0 gets 290 and 0.01, primitive 1 gets 291 and 0.02.
    // The same spectrum goes to both sides.
    std::vector<float> temperatures, sif;
    for (std::size_t k = 0; k < primitives; ++k) {
        temperatures.push_back(290.0f + static_cast<float>(k));
        sif.push_back(0.01f * static_cast<float>(k + 1));
    }
    s.set_primitive_temperatures(temperatures);
    s.set_primitive_sif_spectra_sided(sif, sif, 1);
}

// The last two scenes again with published state beside the fields the
// echoes read: the state slots carry temperature, APAR and fluorescence
// quantities, none of which an echo reads, so the echoes stay the fields'.
TEST_F(LidarParity, WaveformModeOfPlanesALeafCanopyAndATurbidSlab) {
    struct Case {
        const char* name;
        // Two pointers are needed because the managers are unrelated types to this table. The
        // lambdas capture nothing, so they convert to plain function pointers, and they also
        // supply the builders' extra arguments.
        void (*build_cpu)(embree::EmbreeSceneManager&);
        void (*build_gpu)(vulkan::VulkanSceneManager&);
        int32_t wavelengths;
        std::size_t state_primitives = 0;  // publish state on this many primitives
    };
    const Case cases[] = {
        {"tilted plane", [](embree::EmbreeSceneManager& s) { vulkan_test::build_plane(s, 0.35f, 0.4f); },
         [](vulkan::VulkanSceneManager& s) { vulkan_test::build_plane(s, 0.35f, 0.4f); }, 1},
        {"leaf canopy", [](embree::EmbreeSceneManager& s) { vulkan_test::build_leaf_canopy(s); },
         [](vulkan::VulkanSceneManager& s) { vulkan_test::build_leaf_canopy(s); }, 2},
        {"turbid slab", [](embree::EmbreeSceneManager& s) { vulkan_test::build_turbid_slab(s); },
         [](vulkan::VulkanSceneManager& s) { vulkan_test::build_turbid_slab(s); }, 2},
        {"mirrored turbid slab", [](embree::EmbreeSceneManager& s) { vulkan_test::build_turbid_slab(s, true); },
         [](vulkan::VulkanSceneManager& s) { vulkan_test::build_turbid_slab(s, true); }, 2},
        {"textured plane", [](embree::EmbreeSceneManager& s) { vulkan_test::build_textured_echo_plane(s); },
         [](vulkan::VulkanSceneManager& s) { vulkan_test::build_textured_echo_plane(s); }, 1},
        {"turbid slab with state", [](embree::EmbreeSceneManager& s) { vulkan_test::build_turbid_slab(s); },
         [](vulkan::VulkanSceneManager& s) { vulkan_test::build_turbid_slab(s); }, 2, 16},
        {"textured plane with state",
         [](embree::EmbreeSceneManager& s) { vulkan_test::build_textured_echo_plane(s); },
         [](vulkan::VulkanSceneManager& s) { vulkan_test::build_textured_echo_plane(s); }, 1, 2},
    };
    for (const Case& c : cases) {
        // Puts the case's name on failures raised inside expect_same_lidar, whose own messages
        // give only a pulse, value or return.
        SCOPED_TRACE(c.name);
        // Fresh scenes for each case keep geometry and published state from leaking into the next
        // one.
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        c.build_cpu(cpu_scene);
        c.build_gpu(gpu_scene);
        if (c.state_primitives > 0) {
            publish_state(cpu_scene, c.state_primitives);
            publish_state(gpu_scene, c.state_primitives);
        }
        LidarPulses pulses;
        // The remainders by 4 and 3 repeat together only after 12 pulses, so no two share both row
        // and tilt. Pulse 5, for example, starts at (-0.25, -0.3, 12) and points along (0.04,
        // -0.01, -1).
        for (int p = 0; p < 12; ++p)
            pulses.add({-2.0f + 0.35f * static_cast<float>(p), -0.5f + 0.2f * static_cast<float>(p % 4), 12.0f},
                       {0.02f * static_cast<float>(p % 3), -0.01f * static_cast<float>(p % 2), -1.0f});
        requests::LidarRequest r = pulses.request();
        r.beam_samples_per_dim = 6;
        r.beam_half_angle_rad = 0.02f;
        r.max_range = 20.0f;
        r.num_wavelengths = c.wavelengths;
        const auto cpu = embree::simulate_lidar(cpu_scene, r);
        const auto gpu = gpu_scene.simulate_lidar(r);
        // Keeps the comparison from passing on two empty results.
        EXPECT_GE(cpu.num_returns, 12);
        expect_same_lidar(cpu, gpu, r.num_pulses);
        EXPECT_EQ(gpu.execution.executor, "vulkan.ray_query.lidar_waveform");
    }
}

TEST_F(LidarParity, DirectModeOverTurbidMediaRunsTheGeneralShader) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_turbid_slab(cpu_scene);
    vulkan_test::build_turbid_slab(gpu_scene);
    LidarPulses pulses;
    pulses.add({0, 0, 12}, {0, 0, -1});    // the slab's top, a leaf material
    pulses.add({20, 0, 1}, {0, 0, -1});    // the plain square: intensity 0
    const auto cpu = embree::simulate_lidar(cpu_scene, pulses.request(true));
    const auto gpu = gpu_scene.simulate_lidar(pulses.request(true));
    ASSERT_EQ(gpu.num_returns, 2);
    const auto& points = gpu.points;  // in pulse order, as the CPU's
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(points[i][7], cpu.points[i][7]);
        // For the return of intensity 0 this tolerance is also 0, so the device must report
        // exactly zero.
        EXPECT_NEAR(points[i][3], cpu.points[i][3], 1e-6f * cpu.points[i][3]);
        EXPECT_FLOAT_EQ(points[i][6], cpu.points[i][6]);
    }
    EXPECT_EQ(gpu.execution.executor, "vulkan.ray_query.lidar_point_cloud");
    EXPECT_EQ(gpu.execution.field_program_profile, "reconstructed");
    EXPECT_EQ(gpu.execution.field_program_key, "vulkan:lidar:turbid:reconstructed:128:v1");
    // Pipelines are read after the run on a new manager: the general variant now exists, while the
    // constant direct one is still null although the request was in direct mode.
    EXPECT_NE(gpu_scene.lidar_pipelines().pipeline(vulkan::LidarVariant::general), VK_NULL_HANDLE);
    EXPECT_EQ(gpu_scene.lidar_pipelines().pipeline(vulkan::LidarVariant::direct_constant), VK_NULL_HANDLE);
    ASSERT_NE(gpu_scene.lidar_workspace(), nullptr);
    EXPECT_NE(gpu_scene.lidar_workspace()->slots[vulkan::kLidarTexcoords].buffer, VK_NULL_HANDLE);
}

TEST_F(LidarParity, APulseInsideMoreMediaThanAPathHoldsFailsAsOnTheProcessor) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    vulkan_test::build_nested_media(cpu_scene);
    vulkan_test::build_nested_media(gpu_scene);
    LidarPulses pulses;
    pulses.add({0, 0, 0}, {0, 0, -1});
    requests::LidarRequest r = pulses.request();
    r.beam_samples_per_dim = 2;
    // Turns a run into a comparable number: the failure's code, or 0 if it finishes. Any other
    // exception type passes through and fails the test.
    const auto code = [&](auto&& run) -> uint32_t {
        try {
            run();
        } catch (const backend::TransportFailure& e) {
            return e.code();
        }
        return 0;
    };
    const uint32_t cpu = code([&] { embree::simulate_lidar(cpu_scene, r); });
    // Pinning the CPU's code first matters, since two runs that both finished would each give 0
    // and agree.
    EXPECT_EQ(cpu, backend::kActiveRegionCapacityExceeded);
    EXPECT_EQ(code([&] { gpu_scene.simulate_lidar(r); }), cpu);
}

}  // namespace
