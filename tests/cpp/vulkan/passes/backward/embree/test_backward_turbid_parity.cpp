// Vulkan backward images of scenes with turbid and homogeneous media against
// the CPU module's on the same scenes (image_parity.h) and against closed
// forms; the transport faults the walk reports.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "../../../lavapipe_device.h"
#include "../../../scene_fixture.h"
#include "../image_determinism.h"
#include "tests/cpp/scenes/turbid_backward_scenes.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "embree/integrators/backward/brf_renderer.h"
#include "image_parity.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;
using scene_test::CanopyLight;
using scene_test::LeafEmission;

class TurbidBackwardParity : public vulkan_test::LavapipeTest {
protected:
    // Builds the scene on both modules and compares their images.
    template <class Build>
    backend::ImageResult expect_parity(Build build, int32_t spp, int32_t max_depth) {
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        build(cpu_scene);
        build(gpu_scene);
        const backend::ImageResult gpu =
            gpu_scene.simulate_backward(spp, max_depth, requests::ProductRequest{true, false, false, 0});
        vulkan_test::expect_same_means(vulkan_test::render_cpu(cpu_scene, spp, max_depth), gpu);
        return gpu;
    }
};

TEST_F(TurbidBackwardParity, LeafSlabInReflectedLight) {
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled);
        const backend::ImageResult gpu = expect_parity([&](auto& s) { scene_test::build_leaf_slab(s, tiled); }, 32, 8);
        EXPECT_EQ(gpu.execution.executor, "vulkan.ray_query.optical_backward");
        EXPECT_NE(gpu.execution.field_program_key.find(":turbid:"), std::string::npos);
    }
}

// Leaves emit at their closures' temperatures, half sunlit where the sun's
// walk gets through, or from the instance's state.
TEST_F(TurbidBackwardParity, LeafSlabInThermalLight) {
    for (const LeafEmission emission : {LeafEmission::closures, LeafEmission::instance_state}) {
        SCOPED_TRACE(static_cast<int>(emission));
        expect_parity([&](auto& s) { scene_test::build_leaf_slab(s, true, CanopyLight::thermal, emission); }, 16, 6);
    }
}

// Leaves fluoresce from the instance's spectrum, or from its source grids
// where the sun's walk gives the direct part its hotspot weight.
TEST_F(TurbidBackwardParity, LeafSlabFluorescesFromTheInstanceState) {
    for (const LeafEmission emission : {LeafEmission::instance_state, LeafEmission::source_grids}) {
        SCOPED_TRACE(static_cast<int>(emission));
        expect_parity([&](auto& s) { scene_test::build_leaf_slab(s, true, CanopyLight::sif_only, emission); }, 16, 6);
    }
}

TEST_F(TurbidBackwardParity, LeafSlabOverATexturedGround) {
    const backend::ImageResult gpu =
        expect_parity([](auto& s) { scene_test::build_leaf_slab_on_textured_ground(s); }, 32, 6);
    EXPECT_EQ(gpu.execution.field_program_profile, "sampled");
}

TEST_F(TurbidBackwardParity, MirroredCrownSeenInPerspective) {
    expect_parity([](auto& s) { scene_test::build_crown(s); }, 32, 6);
}

TEST_F(TurbidBackwardParity, ScatteringWaterOverAFloor) {
    expect_parity([](auto& s) { scene_test::build_water_layer(s, 0.2f, 0.5f, 0.0f, 1000.0f, 50.0f, true); }, 64, 8);
}

// A layer 2 m deep that absorbs 0.3 and emits 0.6 per metre: every ray sees
// 0.6 (1 - e^-0.6) / 0.3. Vegetation overlapping it is refused by the flag.
TEST_F(TurbidBackwardParity, AbsorbingWaterEmitsItsClosedForm) {
    vulkan::VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    scene_test::build_water_layer(s, 0.3f, 0.0f, 0.6f, 100.0f, 0.0f, false);
    const backend::ImageResult r = s.simulate_backward(4, 5, {});
    ASSERT_EQ(r.native_error_flags, 0);
    const float expected = 0.6f * (1.0f - std::exp(-0.6f)) / 0.3f;
    for (float v : r.radiance) EXPECT_NEAR(v, expected, 1e-5f);

    vulkan::VulkanSceneManager overlap(context(), vulkan_test::module_trace_shader());
    scene_test::build_water_layer(overlap, 0.3f, 0.0f, 0.6f, 100.0f, 0.0f, false, true);
    const backend::ImageResult refused = overlap.simulate_backward(4, 5, {});
    EXPECT_EQ(refused.native_error_flags, 8);
    EXPECT_TRUE(refused.radiance.empty());
}

// Radiance L from every direction stays L inside a medium that only
// scatters: the sky's 10 within the roulette's Monte Carlo error (the device
// plays it from the fifth event on), most of it scattered.
TEST_F(TurbidBackwardParity, ConservativeScatteringKeepsAnIsotropicSky) {
    vulkan::VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    scene_test::build_water_layer(s, 0.0f, 1.0f, 0.0f, 0.0f, 10.0f, false);
    const backend::ImageResult r = s.simulate_backward(200, 2, requests::ProductRequest{true, false, true, 0});
    ASSERT_EQ(r.native_error_flags, 0);
    const vulkan_test::BandMean m = vulkan_test::band_mean(r, 0);
    EXPECT_NEAR(m.mean, 10.0, 4.0 * m.standard_error);
    EXPECT_LT(m.standard_error, 0.05);
    for (std::size_t e = 0; e < r.radiance.size(); ++e) EXPECT_NEAR(r.radiance[e], 10.0f, 5.0f * r.standard_error[e]);
    ASSERT_EQ(r.scattering_order_count, 2);
    const double scattered = std::accumulate(r.scattering_order.begin() + 16, r.scattering_order.end(), 0.0);
    EXPECT_GT(scattered, 16 * 10.0 * 0.5);  // optical depth 2: most paths scatter
}

// 128 crowns along the camera ray fit the boundary query; 129 abort the
// render with flag 1 and no image, also inside a BRF view, which leaves the
// scene's sensor as it was.
TEST_F(TurbidBackwardParity, BoundaryQueryOverflowAbortsTheRender) {
    vulkan::VulkanSceneManager fits(context(), vulkan_test::module_trace_shader());
    scene_test::build_crown_stack(fits, 128, false);
    EXPECT_EQ(fits.simulate_backward(1, 2, {}).native_error_flags, 0);

    vulkan::VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    scene_test::build_crown_stack(s, 129, false);
    const backend::ImageResult r = s.simulate_backward(1, 2, {});
    EXPECT_EQ(r.native_error_flags, 1);
    EXPECT_TRUE(r.radiance.empty());
    const backend::SensorData before = s.sensor();
    const backend::BrfResult brf = s.simulate_brf({{0, 0, 1}}, 1000, 2);
    EXPECT_EQ(brf.native_error_flags, 1);
    EXPECT_EQ(std::memcmp(&before, &s.sensor(), sizeof(before)), 0);
}

// A camera ray through twenty crowns, more than its observation set holds,
// goes on without their hotspot correlation and sees the ground behind them:
// rho E / pi, within the crowns' optical depth of 1e-3 each way, on both
// modules. A ninth nested crown aborts the render with the active region
// fault.
TEST_F(TurbidBackwardParity, CrownsBeyondTheActiveAndObservedSets) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    scene_test::build_crown_stack(cpu_scene, 20, false);
    scene_test::build_crown_stack(gpu_scene, 20, false);
    const double ground = 0.5 * 1000.0 / M_PI;
    const backend::ImageResult cpu = vulkan_test::render_cpu(cpu_scene, 16, 4);
    const backend::ImageResult gpu = gpu_scene.simulate_backward(16, 4, {});
    for (const backend::ImageResult* r : {&cpu, &gpu}) {
        ASSERT_EQ(r->native_error_flags, 0);
        for (float v : r->radiance) EXPECT_NEAR(v, ground, 0.003 * ground);
    }

    for (const int32_t count : {8, 9}) {
        embree::EmbreeSceneManager cpu_nested;
        vulkan::VulkanSceneManager gpu_nested(context(), vulkan_test::module_trace_shader());
        scene_test::build_crown_stack(cpu_nested, count, true);
        scene_test::build_crown_stack(gpu_nested, count, true);
        const int32_t flags = count > 8 ? 2 : 0;
        EXPECT_EQ(vulkan_test::render_cpu(cpu_nested, 2, 4).native_error_flags, flags) << count;
        EXPECT_EQ(gpu_nested.simulate_backward(2, 4, {}).native_error_flags, flags) << count;
    }
}

// Each pixel's walk keeps its per-band sun transmittances in its own work
// area slot: repeats, and renders cut into single rows, give the same image.
TEST_F(TurbidBackwardParity, RepeatsAndAnyRowBandsGiveTheSameImage) {
    vulkan::VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    scene_test::build_water_layer(s, 0.2f, 0.5f, 0.0f, 1000.0f, 50.0f, true);
    vulkan_test::expect_same_image_in_any_row_bands(s, 18, 8);
}

TEST_F(TurbidBackwardParity, LeafSlabReflectanceFactors) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    scene_test::build_leaf_slab(cpu_scene, true);
    scene_test::build_leaf_slab(gpu_scene, true);
    const std::vector<float> flat = {0, 0, 1, 0.4f, 0.4f, 0.8f};
    requests::BrfRequest request;
    request.directions = requests::vector_view(flat.data(), static_cast<int64_t>(flat.size()));
    request.num_photons = 16 * 1024 * 2;
    request.max_depth = 4;
    const backend::BrfResult cpu = embree::render_brf(cpu_scene, request);
    const backend::BrfResult gpu = gpu_scene.simulate_brf({{0, 0, 1}, {0.4f, 0.4f, 0.8f}}, request.num_photons, 4);
    ASSERT_EQ(gpu.native_error_flags, 0);
    ASSERT_EQ(gpu.brf.size(), cpu.brf.size());
    for (std::size_t j = 0; j < cpu.brf.size(); ++j) EXPECT_NEAR(gpu.brf[j], cpu.brf[j], 0.01f * cpu.brf[j]);
}

}  // namespace
