// The backward image on the device: the Lambertian plane's closed form, the
// modes and products, determinism under any batching, progress, and the
// scene kinds whose shaders are not built refused before any work.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "../../lavapipe_device.h"
#include "../../scene_fixture.h"
#include "../../shader_directory.h"
#include "../../thrown_message.h"
#include "tests/cpp/scenes/backward_scenes.h"
#include "image_determinism.h"
#include "common/transport/feature_unavailable.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;
using requests::ProductRequest;

class BackwardRender : public vulkan_test::LavapipeTest {
protected:
    vulkan::VulkanSceneManager scene{context(), vulkan_test::module_trace_shader()};
};

TEST_F(BackwardRender, LambertianPlaneUnderTheSunIsItsClosedForm) {
    scene_test::build_lambertian_plane(scene, 0.5f, 1000.0f, 30.0f);
    const backend::ImageResult r = scene.simulate_backward(4, 4, ProductRequest{true, false, false, 0});
    ASSERT_EQ(r.native_error_flags, 0);
    ASSERT_EQ(r.radiance.size(), 12u);
    // Every sample sees the sunlit plane once and then the empty sky.
    const double expected = 0.5 * 1000.0 * std::cos(30.0 * M_PI / 180.0) / M_PI;  // 137.83
    for (std::size_t i = 0; i < r.radiance.size(); ++i) {
        EXPECT_NEAR(r.radiance[i], expected, 1e-4 * expected) << "pixel " << i;
        EXPECT_NEAR(r.standard_error[i], 0.0f, 1e-3f);
    }
    EXPECT_EQ(r.execution.executor, "vulkan.ray_query.optical_backward");
}

TEST_F(BackwardRender, ModeFollowsTheProductsAndBothGiveOneImage) {
    scene_test::build_canopy(scene);
    const backend::ImageResult wavefront = scene.simulate_backward(5, 6, {});
    const backend::ImageResult ray_query = scene.simulate_backward(5, 6, ProductRequest{true, false, false, 0});
    EXPECT_EQ(wavefront.execution.executor, "vulkan.wavefront.optical_backward");
    EXPECT_EQ(ray_query.execution.executor, "vulkan.ray_query.optical_backward");
    EXPECT_EQ(wavefront.execution.field_program_profile, "constant");
    EXPECT_TRUE(wavefront.standard_error.empty());
    ASSERT_EQ(wavefront.radiance.size(), ray_query.radiance.size());
    for (std::size_t i = 0; i < wavefront.radiance.size(); ++i)
        EXPECT_NEAR(wavefront.radiance[i], ray_query.radiance[i], 1e-4f * (1.0f + ray_query.radiance[i]));
}

TEST_F(BackwardRender, EventPlanesAndOrderSlicesAddUpToTheRadiance) {
    scene_test::build_canopy(scene);
    const backend::ImageResult r = scene.simulate_backward(3, 6, ProductRequest{false, true, true, 2});
    ASSERT_EQ(r.scattering_order_count, 4);
    const std::size_t n = r.radiance.size();
    ASSERT_EQ(r.event_aov.size(), 4 * n);
    ASSERT_EQ(r.scattering_order.size(), 4 * n);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const float tolerance = 1e-5f * (1.0f + r.radiance[i]);
        EXPECT_NEAR(r.event_aov[i] + r.event_aov[n + i] + r.event_aov[2 * n + i] + r.event_aov[3 * n + i],
                    r.radiance[i], tolerance);
        EXPECT_EQ(r.event_aov[n + i], 0.0f);      // no medium
        EXPECT_EQ(r.event_aov[3 * n + i], 0.0f);  // no emission in reflected light
        EXPECT_NEAR(r.scattering_order[i] + r.scattering_order[n + i] + r.scattering_order[2 * n + i] +
                        r.scattering_order[3 * n + i],
                    r.radiance[i], tolerance);
        total += r.radiance[i];
    }
    EXPECT_GT(total, 0.0);
}

TEST_F(BackwardRender, OneSampleHasNoStandardError) {
    scene_test::build_canopy(scene);
    const backend::ImageResult r = scene.simulate_backward(1, 6, ProductRequest{true, false, false, 0});
    EXPECT_EQ(r.standard_error, std::vector<float>(r.radiance.size(), 0.0f));
}

TEST_F(BackwardRender, RepeatsAndAnyRowBandsGiveTheSameImage) {
    scene_test::build_canopy(scene, 2);
    vulkan_test::expect_same_image_in_any_row_bands(scene, 18, 8);
    scene.set_optical_batch_budget(8 * 16);  // the wavefront pair, one row per submission and all at once
    const backend::ImageResult wavefront_one = scene.simulate_backward(18, 8, {});
    scene.set_optical_batch_budget(vulkan::kOpticalBatchWorkItems);
    const backend::ImageResult wavefront_all = scene.simulate_backward(18, 8, {});
    EXPECT_EQ(wavefront_one.radiance, wavefront_all.radiance);
}

TEST_F(BackwardRender, ProgressAfterEachSampleBatch) {
    scene_test::build_lambertian_plane(scene, 0.5f, 1000.0f, 30.0f);
    std::vector<std::pair<int64_t, int64_t>> calls;
    scene.simulate_backward(17, 2, {}, [&](int64_t done, int64_t total, float ms) {
        EXPECT_GE(ms, 0.0f);
        calls.emplace_back(done, total);
    });
    EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{16, 17}, {17, 17}}));
}

// Thermal light: the black plane at 300 K and 10 um is B(T) = 9.9240e-3 in
// every pixel, whichever workflow asks, and its event images put it all in
// the emission plane.
TEST_F(BackwardRender, BlackPlaneEmitsPlanckRadianceUnderEitherWorkflow) {
    for (const char* workflow : {"thermal_surface", "optical_surface"}) {
        vulkan::VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
        scene_test::build_thermal_plane(s, 1.0f, 300.0f, 0.0f);
        // Thermal mode compiles the materials to the thermal model, which the thermal workflow names.
        const bool thermal = std::string(workflow) == "thermal_surface";
        scene_test::require_constant_optical_fields(s, thermal ? scene_test::kThermalModels : 0x1, workflow);
        const backend::ImageResult r = s.simulate_backward(2, 3, ProductRequest{false, true, false, 0});
        ASSERT_EQ(r.native_error_flags, 0) << workflow;
        const std::size_t n = r.radiance.size();
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(r.radiance[i], 9.9240e-3f, 9.9240e-7f) << workflow;
            EXPECT_EQ(r.event_aov[3 * n + i], r.radiance[i]) << workflow;
        }
        EXPECT_EQ(r.execution.executor, "vulkan.ray_query.optical_backward");
    }
}

// What the emission modes bind besides the surfaces, read back by a probe in
// place of the thermal variant: the per-instance turbid thermal state
// (bindings 19 to 22) and SIF spectra (23) with their feature bits, the
// passive observation field not resident (bit 2 clear, 24 to 29 binding 19's
// Buffer), and the primitive emissivities in binding 11.
TEST_F(BackwardRender, EmissionStateReachesTheShader) {
    vulkan_test::ShaderDirectory shaders;
    shaders.put_probe("optical_state_probe.spv", "backward_optical_thermal_constant.spv");
    vulkan::VulkanSceneManager s(context(), shaders.trace_shader());
    scene_test::build_thermal_plane(s, 1.0f, 300.0f, 0.0f);
    s.set_instance_turbid_thermal_state({310.0f}, {290.0f}, {0.25f}, {0.97f});
    s.set_instance_sif_spectra({0.5f}, 1);
    s.set_primitive_emissivities({0.4f, 0.6f});
    const backend::ImageResult r = s.simulate_backward(1, 1, {});
    ASSERT_EQ(r.radiance.size(), 12u);
    std::vector<uint32_t> words(12);
    std::memcpy(words.data(), r.radiance.data(), 48);
    std::vector<float> values(12);
    std::memcpy(values.data(), r.radiance.data(), 48);
    EXPECT_EQ(words[0], 1u | 2u | 16u);  // instance thermal, instance SIF, emissivities; no observation field
    EXPECT_EQ(std::vector<float>(values.begin() + 1, values.begin() + 6),
              (std::vector<float>{310.0f, 290.0f, 0.25f, 0.97f, 0.5f}));
    for (int k = 6; k < 10; ++k) EXPECT_EQ(values[k], 310.0f) << "binding " << 18 + k;
    EXPECT_EQ(values[10], 0.4f);
    EXPECT_EQ(values[11], 0.6f);

    s.clear_instance_turbid_thermal_state();
    s.clear_instance_sif_spectra();
    const backend::ImageResult cleared = s.simulate_backward(1, 1, {});
    std::memcpy(words.data(), cleared.radiance.data(), 48);
    std::memcpy(values.data(), cleared.radiance.data(), 48);
    EXPECT_EQ(words[0], 16u);
    for (int k = 1; k < 10; ++k) EXPECT_EQ(values[k], 0.0f) << "binding " << 18 + k;
}

}  // namespace
