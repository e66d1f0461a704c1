// The Vulkan backward image against the CPU module's on the same surface
// scenes (image_parity.h says how they are compared).

#include <gtest/gtest.h>

#include <cmath>

#include "../../../lavapipe_device.h"
#include "../../../scene_fixture.h"
#include "tests/cpp/scenes/backward_scenes.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "embree/integrators/backward/brf_renderer.h"
#include "image_parity.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;
using vulkan_test::expect_same_means;
using vulkan_test::render_cpu;

class BackwardParity : public vulkan_test::LavapipeTest {};

TEST_F(BackwardParity, CanopyOfLeavesOverTheFourSurfaceModels) {
    for (const int32_t tiles : {0, 3}) {
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        scene_test::build_canopy(cpu_scene, tiles);
        scene_test::build_canopy(gpu_scene, tiles);
        SCOPED_TRACE(tiles);
        expect_same_means(render_cpu(cpu_scene, 48, 10),
                          gpu_scene.simulate_backward(48, 10, requests::ProductRequest{true, false, false, 0}));
    }
}

TEST_F(BackwardParity, CanopyInThermalLight) {
    for (const int32_t tiles : {0, 3}) {
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        scene_test::build_canopy(cpu_scene, tiles, scene_test::CanopyLight::thermal);
        scene_test::build_canopy(gpu_scene, tiles, scene_test::CanopyLight::thermal);
        SCOPED_TRACE(tiles);
        const backend::ImageResult gpu = gpu_scene.simulate_backward(32, 10, requests::ProductRequest{true, false, false, 0});
        EXPECT_NE(gpu.execution.field_program_key.find(":thermal_surface:"), std::string::npos);
        expect_same_means(render_cpu(cpu_scene, 32, 10), gpu);
    }
}

// A SIF-only image of surfaces without published fluorescence: neither sun
// nor sky nor the surfaces add anything, on both modules.
TEST_F(BackwardParity, CanopyInSifOnlyLightIsDark) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    scene_test::build_canopy(cpu_scene, 0, scene_test::CanopyLight::sif_only);
    scene_test::build_canopy(gpu_scene, 0, scene_test::CanopyLight::sif_only);
    const backend::ImageResult cpu = render_cpu(cpu_scene, 4, 6);
    const backend::ImageResult gpu = gpu_scene.simulate_backward(4, 6, requests::ProductRequest{true, false, false, 0});
    ASSERT_EQ(gpu.native_error_flags, 0);
    EXPECT_EQ(cpu.radiance, std::vector<float>(cpu.radiance.size(), 0.0f));
    EXPECT_EQ(gpu.radiance, cpu.radiance);
}

// Thermal planes in closed form: each sample sees e B(T) at the plane and
// (1 - e) L of the sky after one cosine-sampled bounce, on both modules. A
// per-primitive emissivity replaces the material's in the emission only.
TEST_F(BackwardParity, ThermalPlanesAreTheirClosedForm) {
    const double planck = 9.92403e-3;  // B(10 um, 300 K)
    struct Case {
        float emissivity, sky, primitive_emissivity;  // < 0: none
        double expected;
    } cases[] = {
        {1.0f, 0.0f, -1.0f, planck},
        {0.9f, 2e-3f, -1.0f, 0.9 * planck + 0.1 * 2e-3},
        {0.9f, 2e-3f, 0.5f, 0.5 * planck + 0.1 * 2e-3},
    };
    for (const Case& c : cases) {
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        scene_test::build_thermal_plane(cpu_scene, c.emissivity, 300.0f, c.sky);
        scene_test::build_thermal_plane(gpu_scene, c.emissivity, 300.0f, c.sky);
        if (c.primitive_emissivity >= 0.0f) {
            cpu_scene.set_primitive_emissivities({c.primitive_emissivity, c.primitive_emissivity});
            gpu_scene.set_primitive_emissivities({c.primitive_emissivity, c.primitive_emissivity});
        }
        SCOPED_TRACE(testing::Message() << c.emissivity << " " << c.sky << " " << c.primitive_emissivity);
        const backend::ImageResult cpu = render_cpu(cpu_scene, 2, 3);
        const backend::ImageResult gpu = gpu_scene.simulate_backward(2, 3, {});
        ASSERT_EQ(gpu.radiance.size(), cpu.radiance.size());
        EXPECT_EQ(gpu.execution.executor, "vulkan.ray_query.optical_backward");
        for (std::size_t i = 0; i < cpu.radiance.size(); ++i) {
            EXPECT_NEAR(cpu.radiance[i], c.expected, 1e-4 * c.expected);
            EXPECT_NEAR(gpu.radiance[i], c.expected, 1e-4 * c.expected);
        }
    }
}

// Fields read through textures: spectral samples blended between
// wavelengths, mesh UV with repeat, bilinear, a MIP pyramid chosen by the
// first hit's footprint with an invalid texel falling back (the sampled
// variant); and RGB2Spec reconstruction on the canopy's ground (the
// reconstructed one), alone and as a periodic tile.
TEST_F(BackwardParity, TexturedScenesRenderThroughTheirFields) {
    struct Case {
        const char* name;
        void (*build_cpu)(embree::EmbreeSceneManager&);
        void (*build_gpu)(vulkan::VulkanSceneManager&);
        const char* profile;
    };
    const Case cases[] = {
        {"textured strips", [](embree::EmbreeSceneManager& s) { scene_test::build_textured_plane(s); },
         [](vulkan::VulkanSceneManager& s) { scene_test::build_textured_plane(s); }, "sampled"},
        {"canopy on an RGB ground", [](embree::EmbreeSceneManager& s) { scene_test::build_canopy(s, 0, scene_test::CanopyLight::reflected, true); },
         [](vulkan::VulkanSceneManager& s) { scene_test::build_canopy(s, 0, scene_test::CanopyLight::reflected, true); }, "reconstructed"},
        {"tiled canopy on an RGB ground", [](embree::EmbreeSceneManager& s) { scene_test::build_canopy(s, 2, scene_test::CanopyLight::reflected, true); },
         [](vulkan::VulkanSceneManager& s) { scene_test::build_canopy(s, 2, scene_test::CanopyLight::reflected, true); }, "reconstructed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        c.build_cpu(cpu_scene);
        c.build_gpu(gpu_scene);
        const backend::ImageResult gpu =
            gpu_scene.simulate_backward(32, 6, requests::ProductRequest{true, false, false, 0});
        EXPECT_EQ(gpu.execution.field_program_profile, c.profile);
        expect_same_means(render_cpu(cpu_scene, 32, 6), gpu);
    }
}

// Published process state makes the render take the state variant; in
// reflected light the image is the plane's all the same.
TEST_F(BackwardParity, PlaneWithPublishedStateRendersThroughTheStateVariant) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    scene_test::build_lambertian_plane(cpu_scene, 0.5f, 1000.0f, 30.0f);
    scene_test::build_lambertian_plane(gpu_scene, 0.5f, 1000.0f, 30.0f);
    cpu_scene.set_primitive_temperatures({300.0f, 310.0f});
    gpu_scene.set_primitive_temperatures({300.0f, 310.0f});
    const backend::ImageResult cpu = render_cpu(cpu_scene, 2, 3);
    const backend::ImageResult gpu = gpu_scene.simulate_backward(2, 3, {});
    EXPECT_EQ(gpu.execution.field_program_profile, "state");
    EXPECT_EQ(gpu.execution.executor, "vulkan.ray_query.optical_backward");
    ASSERT_EQ(gpu.radiance.size(), cpu.radiance.size());
    for (std::size_t i = 0; i < cpu.radiance.size(); ++i) EXPECT_NEAR(gpu.radiance[i], cpu.radiance[i], 1e-3f);
    EXPECT_NEAR(cpu.radiance[0], 0.5 * 1000.0 * std::cos(30.0 * M_PI / 180.0) / M_PI, 1e-3);
}

// Thermal emission of field-driven surfaces: an emissivity of spectral
// samples (the thermal sampled variant) or reconstructed from RGB (the
// thermal one), a temperature texture, sunlit and shaded temperatures by the
// shadow test, 1 - emissivity reflected through texture closures; and with
// published primitive temperatures, which replace every surface's own.
TEST_F(BackwardParity, ThermalFieldScenesRenderThroughTheirFields) {
    struct Case {
        const char* name;
        bool rgb, published_temperatures;
        const char* profile;
    };
    const Case cases[] = {
        {"sampled emissivity", false, false, "sampled"},
        {"reconstructed emissivity", true, false, "reconstructed"},
        {"sampled emissivity, published temperatures", false, true, "sampled"},
    };
    const std::vector<float> temperatures = {296.0f, 318.0f, 301.0f, 287.0f, 309.0f, 312.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        scene_test::build_thermal_textured_plane(cpu_scene, c.rgb);
        scene_test::build_thermal_textured_plane(gpu_scene, c.rgb);
        if (c.published_temperatures) {
            cpu_scene.set_primitive_temperatures(temperatures);
            gpu_scene.set_primitive_temperatures(temperatures);
        }
        const backend::ImageResult gpu =
            gpu_scene.simulate_backward(32, 6, requests::ProductRequest{true, false, false, 0});
        EXPECT_EQ(gpu.execution.field_program_profile, c.profile);
        EXPECT_NE(gpu.execution.field_program_key.find(":thermal_surface:"), std::string::npos);
        expect_same_means(render_cpu(cpu_scene, 32, 6), gpu);
    }
}

// Published process state selects the state variant, which emits: the
// canopy's fluorescence in SIF-only light, from spectra published ready-made
// for both faces or from the fluorescence state (read with its absorption
// partition and yield); and the canopy in thermal light with published
// primitive temperatures, its closures still the materials' direct
// parameters (the native profile is "constant").
TEST_F(BackwardParity, PublishedStateEmitsThroughTheStateVariant) {
    constexpr int32_t kPrimitives = 32, kBands = 2;
    std::vector<float> normal_face, reverse_face, temperatures, partition, yield, apar;
    for (int32_t b = 0; b < kBands; ++b)
        for (int32_t p = 0; p < kPrimitives; ++p) {
            normal_face.push_back(0.01f * static_cast<float>(1 + p % 5) * static_cast<float>(b + 1));
            reverse_face.push_back(0.004f * static_cast<float>(1 + p % 3));
        }
    for (int32_t p = 0; p < kPrimitives; ++p) {
        temperatures.push_back(290.0f + static_cast<float>(p % 7) * 3.0f);
        apar.push_back(100.0f + static_cast<float>(p));
        partition.push_back(0.5f);
        yield.push_back(0.02f);
    }
    struct Case {
        const char* name;
        scene_test::CanopyLight light;
        int publication;  // 0 sided spectra, 1 fluorescence state, 2 temperatures
    };
    const Case cases[] = {
        {"ready-made SIF spectra", scene_test::CanopyLight::sif_only, 0},
        {"fluorescence state", scene_test::CanopyLight::sif_only, 1},
        {"primitive temperatures", scene_test::CanopyLight::thermal, 2},
    };
    const auto publish = [&](auto& s, int publication) {
        if (publication == 0) s.set_primitive_sif_spectra_sided(normal_face, reverse_face, kBands);
        if (publication == 1)
            s.set_primitive_fluorescence_state_sided(normal_face, reverse_face, kBands, apar, 1, partition, yield, 0);
        if (publication == 2) s.set_primitive_temperatures(temperatures);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        scene_test::build_canopy(cpu_scene, 0, c.light);
        scene_test::build_canopy(gpu_scene, 0, c.light);
        publish(cpu_scene, c.publication);
        publish(gpu_scene, c.publication);
        const backend::ImageResult gpu =
            gpu_scene.simulate_backward(32, 6, requests::ProductRequest{true, false, false, 0});
        EXPECT_EQ(gpu.execution.field_program_profile, "state");
        expect_same_means(render_cpu(cpu_scene, 32, 6), gpu);
    }
}

// A textured scene with published fluorescence keeps the sampled variant
// (its native profile is not constant), which emits it in SIF-only light.
TEST_F(BackwardParity, TexturedStripsFluoresceThroughTheSampledVariant) {
    const std::vector<float> normal_face = {0.02f, 0.04f, 0.01f, 0.03f, 0.05f, 0.02f, 0.06f, 0.01f};
    const std::vector<float> reverse_face(8, 0.005f);
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    scene_test::build_textured_plane(cpu_scene);
    scene_test::build_textured_plane(gpu_scene);
    cpu_scene.set_sif_only_mode(true);
    gpu_scene.set_sif_only_mode(true);
    cpu_scene.set_primitive_sif_spectra_sided(normal_face, reverse_face, 2);
    gpu_scene.set_primitive_sif_spectra_sided(normal_face, reverse_face, 2);
    const backend::ImageResult gpu = gpu_scene.simulate_backward(8, 4, requests::ProductRequest{true, false, false, 0});
    EXPECT_EQ(gpu.execution.field_program_profile, "sampled");
    expect_same_means(render_cpu(cpu_scene, 8, 4), gpu);
}

TEST_F(BackwardParity, LambertianPlaneAgreesPixelForPixel) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    scene_test::build_lambertian_plane(cpu_scene, 0.5f, 1000.0f, 30.0f);
    scene_test::build_lambertian_plane(gpu_scene, 0.5f, 1000.0f, 30.0f);
    const backend::ImageResult cpu = render_cpu(cpu_scene, 2, 3);
    const backend::ImageResult gpu = gpu_scene.simulate_backward(2, 3, {});
    ASSERT_EQ(gpu.radiance.size(), cpu.radiance.size());
    for (std::size_t i = 0; i < cpu.radiance.size(); ++i) EXPECT_NEAR(gpu.radiance[i], cpu.radiance[i], 1e-3f);
}

TEST_F(BackwardParity, LambertianPlaneReflectanceFactors) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    scene_test::build_lambertian_plane(cpu_scene, 0.5f, 1000.0f, 30.0f);
    scene_test::build_lambertian_plane(gpu_scene, 0.5f, 1000.0f, 30.0f);
    const std::vector<float> flat = {0, 0, 1, 0.4f, -0.2f, 0.8f};
    requests::BrfRequest request;
    request.directions = requests::vector_view(flat.data(), static_cast<int64_t>(flat.size()));
    request.num_photons = 1000;
    request.max_depth = 4;
    const backend::BrfResult cpu = embree::render_brf(cpu_scene, request);
    const backend::BrfResult gpu = gpu_scene.simulate_brf({{0, 0, 1}, {0.4f, -0.2f, 0.8f}}, 1000, 4);
    ASSERT_EQ(gpu.brf.size(), cpu.brf.size());
    for (std::size_t j = 0; j < cpu.brf.size(); ++j) EXPECT_NEAR(gpu.brf[j], cpu.brf[j], 1e-4f * cpu.brf[j]);
}

// The strips' reflectance factors come through the same fields: both
// modules draw the same streams over the same single-bounce paths, so they
// agree to float rounding.
TEST_F(BackwardParity, TexturedStripsReflectanceFactors) {
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    scene_test::build_textured_plane(cpu_scene);
    scene_test::build_textured_plane(gpu_scene);
    const std::vector<float> flat = {0, 0, 1, 0.3f, 0.2f, 0.9f};
    requests::BrfRequest request;
    request.directions = requests::vector_view(flat.data(), static_cast<int64_t>(flat.size()));
    request.num_photons = 1000;
    request.max_depth = 3;
    const backend::BrfResult cpu = embree::render_brf(cpu_scene, request);
    const backend::BrfResult gpu = gpu_scene.simulate_brf({{0, 0, 1}, {0.3f, 0.2f, 0.9f}}, 1000, 3);
    ASSERT_EQ(gpu.brf.size(), cpu.brf.size());
    for (std::size_t j = 0; j < cpu.brf.size(); ++j) {
        EXPECT_GT(cpu.brf[j], 0.0f);
        EXPECT_NEAR(gpu.brf[j], cpu.brf[j], 1e-3f * cpu.brf[j]) << "value " << j;
    }
}

}  // namespace
