// The Vulkan multiband energy balance against the CPU module's on the same
// canopy. Both draw the same stream per (primitive, sample), so most paths
// agree; where float rounding parts a path from its twin the estimates
// differ within their Monte Carlo error. That error is measured on the CPU
// module: its run over 2S samples repeats the S-sample run and adds S
// independent samples, so 2 x (2S mean) - (S mean) is a second independent
// S-sample estimate; half the squared difference of the two estimates the
// variance of each element.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../backward/backward_scenes.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../turbid_scenes.h"
#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/thermal/energy_balance_multiband_renderer.h"
#include "vulkan/vulkan_scene_manager.h"

namespace {

using namespace tarn;

constexpr int32_t kBands = 3;

// Three bands over the tile [0, 10]^2: Lambertian and RPV ground strips, a
// layer of registered diffuse-transmitter leaves (energy rescaled where
// R + T > 1) and a layer of plain leaves that take the caller's optics,
// wound to face down, so the sun lights their bottom faces.
template <class Scene>
void build_multiband_canopy(Scene& s, int32_t tiles) {
    s.set_num_bands(kBands);
    s.upload_spectral_params({
        0.3f, 0.5f, 0.1f,                                     // 0: Lambertian ground
        0.2f, 0.35f, 0.05f, 0.8f, 0.7f, 0.9f, -0.2f, -0.1f, 0.0f, 0.5f, 0.4f, 0.3f,  // 3: RPV rho0, k, theta, rho_c
        0.1f, 0.45f, 0.05f, 0.12f, 0.4f, 0.06f, 0.05f, 0.6f, 0.02f,  // 15: leaves R, Rb, T
    });
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 3, EnergyPolicy::Reject, kSurfaceRpvId);
    s.add_material(MaterialType::RegisteredSurface, 15, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, 0);
    s.add_instance(vulkan_test::add_rectangle(s, 0, 0, 6, 10, 0, 0), 0, 0, 0, 1);
    s.add_instance(vulkan_test::add_rectangle(s, 6, 0, 10, 10, 0, 1), 0, 0, 0, 1);
    for (int32_t layer = 0; layer < 2; ++layer) {
        std::vector<::float3> leaves;
        std::vector<::int3> triangles;
        for (int k = 0; k < 12; ++k) {
            const float x = 0.5f + 1.5f * static_cast<float>(k % 6), y = 1.0f + 4.0f * static_cast<float>(k / 6);
            const float tilt = 0.2f * static_cast<float>(k % 4) - 0.3f;
            const int base = static_cast<int>(leaves.size());
            leaves.insert(leaves.end(), {{x, y, 0.0f}, {x + 1.2f, y, tilt}, {x + 0.3f, y + 1.4f, -tilt}});
            triangles.push_back(layer == 0 ? ::int3{base, base + 1, base + 2} : ::int3{base, base + 2, base + 1});
        }
        s.add_instance(s.add_mesh(leaves, {}, triangles, 2 + layer, {}), 0.4f * static_cast<float>(layer), 0.0f,
                       1.0f + 0.8f * static_cast<float>(layer), 1.0f);
    }
    if (tiles > 0) s.set_repetitive(tiles, 10.0f, 10.0f);
    vulkan_test::require_constant_optical_fields(s, 0x3);
    s.build();
}

// Three bands over the tile [0, 10]^2 repeated 1000 times: a registered
// Lambertian ground, a slab of spherical leaves between heights 1 and 3 and
// a layer of plain leaf triangles inside it that take the caller's optics,
// every other one wound to face down.
template <class Scene>
void build_turbid_canopy(Scene& s) {
    s.set_num_bands(kBands);
    s.upload_spectral_params({0.3f, 0.5f, 0.1f});
    vulkan_test::add_lambertian_materials(s, 2);
    s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, 0);
    s.set_optical_turbid_media({0.6f}, {0}, {1}, {0.1f}, {-1, 0, -1});
    s.add_instance(vulkan_test::add_rectangle(s, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    s.add_instance(vulkan_test::add_box(s, {0, 0, 1}, {10, 10, 3}, 1), 0, 0, 0, 1);
    std::vector<::float3> leaves;
    std::vector<::int3> triangles;
    for (int k = 0; k < 12; ++k) {
        const float x = 0.5f + 1.5f * static_cast<float>(k % 6), y = 2.0f + 4.0f * static_cast<float>(k / 6);
        const int base = static_cast<int>(leaves.size());
        leaves.insert(leaves.end(), {{x, y, 0.0f}, {x + 1.2f, y, 0.3f}, {x + 0.3f, y + 1.4f, -0.2f}});
        triangles.push_back(k % 2 == 0 ? ::int3{base, base + 1, base + 2} : ::int3{base, base + 2, base + 1});
    }
    s.add_instance(s.add_mesh(leaves, {}, triangles, 2, {}), 0.0f, 0.0f, 2.0f, 1.0f);
    s.set_repetitive(1000, 10.0f, 10.0f);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x3, false, 1, std::string(64, 'a')));
    s.build();
}

struct Lighting {
    std::vector<float> sun{900.0f, 700.0f, 300.0f}, sky{40.0f, 60.0f, 20.0f};
    float3 sun_direction{0.5f, 0.0f, 0.8660254f};
    std::vector<float> reflectance, back_reflectance, transmittance;  // band-major

    explicit Lighting(std::size_t n) {
        for (int32_t b = 0; b < kBands; ++b)
            for (std::size_t i = 0; i < n; ++i) {
                reflectance.push_back(0.1f + 0.2f * static_cast<float>(b));
                back_reflectance.push_back(0.15f + 0.1f * static_cast<float>(b));
                transmittance.push_back(0.3f - 0.1f * static_cast<float>(b));
            }
    }
};

backend::EnergyBalanceResult run_cpu(const embree::EmbreeSceneManager& s, const Lighting& l, int32_t samples) {
    requests::EnergyBalanceMultibandRequest r;
    r.n_bands = kBands;
    r.n_samples = samples;
    r.max_depth = 8;
    r.sun_irradiance = requests::vector_view(l.sun.data(), kBands);
    r.sky_diffuse_radiance = requests::vector_view(l.sky.data(), kBands);
    r.sun_direction = l.sun_direction;
    r.two_sided = true;
    const auto cells = static_cast<int64_t>(l.reflectance.size());
    r.sw_reflectance = requests::vector_view(l.reflectance.data(), cells);
    r.sw_back_reflectance = requests::vector_view(l.back_reflectance.data(), cells);
    r.sw_transmittance = requests::vector_view(l.transmittance.data(), cells);
    return embree::render_energy_balance_multiband(s, r);
}

// Per band: the means over primitives within 4 combined standard errors;
// each element within 5 of the band's pooled standard deviations.
void expect_within_error(const std::vector<float>& gpu, const std::vector<float>& cpu,
                         const std::vector<float>& cpu_twice, std::size_t n, const char* what) {
    ASSERT_EQ(gpu.size(), cpu.size()) << what;
    for (std::size_t b = 0; b < static_cast<std::size_t>(kBands); ++b) {
        double variance = 0.0, gpu_mean = 0.0, cpu_mean = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = b * n + i;
            const double second = 2.0 * cpu_twice[at] - cpu[at];
            variance += 0.5 * (second - cpu[at]) * (second - cpu[at]);
            gpu_mean += gpu[at];
            cpu_mean += cpu[at];
        }
        // The GPU's estimate and the CPU's each carry the variance.
        const double pooled = std::sqrt(2.0 * variance / static_cast<double>(n));
        const double standard_error = std::sqrt(2.0 * variance) / static_cast<double>(n);
        EXPECT_GT(cpu_mean, 0.0) << what << " band " << b;
        EXPECT_NEAR(gpu_mean / n, cpu_mean / n, 4.0 * standard_error + 1e-5 * cpu_mean / n) << what << " band " << b;
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(gpu[b * n + i], cpu[b * n + i], 5.0 * pooled + 1e-4 * std::fabs(cpu[b * n + i]))
                << what << " band " << b << " primitive " << i;
    }
}

class EnergyBalanceMultibandParity : public vulkan_test::LavapipeTest {
protected:
    // Every array of the two modules on the same scene, within their error.
    template <class Build>
    void expect_parity(Build build, int32_t samples) {
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        build(cpu_scene);
        build(gpu_scene);
        gpu_scene.set_thermal_mode(false, {450.0f, 550.0f, 650.0f});
        const auto n = static_cast<std::size_t>(cpu_scene.n_primitives());
        const Lighting l(n);
        const backend::EnergyBalanceResult cpu = run_cpu(cpu_scene, l, samples);
        const backend::EnergyBalanceResult twice = run_cpu(cpu_scene, l, 2 * samples);
        const backend::EnergyBalanceResult gpu = gpu_scene.run_energy_balance_multiband_gpu(
            kBands, samples, 8, l.sun, l.sky, {}, l.sun_direction.x, l.sun_direction.y, l.sun_direction.z, true, {},
            l.reflectance, l.back_reflectance, l.transmittance);
        expect_within_error(gpu.top, cpu.top, twice.top, n, "top");
        expect_within_error(gpu.bottom, cpu.bottom, twice.bottom, n, "bottom");
        expect_within_error(gpu.direct_top, cpu.direct_top, twice.direct_top, n, "direct top");
        expect_within_error(gpu.direct_bottom, cpu.direct_bottom, twice.direct_bottom, n, "direct bottom");
        ASSERT_EQ(gpu.sunlit_fraction.size(), n);
        double gpu_lit = 0.0, cpu_lit = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            gpu_lit += gpu.sunlit_fraction[i];
            cpu_lit += cpu.sunlit_fraction[i];
            EXPECT_NEAR(gpu.sunlit_fraction[i], cpu.sunlit_fraction[i], 5.0 * 2.0 / std::sqrt(samples)) << i;
        }
        EXPECT_NEAR(gpu_lit / n, cpu_lit / n, 4.0 * 2.0 / std::sqrt(samples * static_cast<double>(n)));
    }
};

// One tile repeated far more often than a path has segments: a ray above or
// below the scene must leave at once for the sky to be reached.
TEST_F(EnergyBalanceMultibandParity, ThreeBandsOnALeafCanopy) {
    expect_parity([](auto& s) { build_multiband_canopy(s, 1000); }, 48);
}

// Paths and sun rays attenuated by a leaf slab, crossing its boundary and
// wrapping through the tile; the slab's boundary receives nothing.
TEST_F(EnergyBalanceMultibandParity, ThreeBandsThroughATurbidSlab) {
    expect_parity([](auto& s) { build_turbid_canopy(s); }, 32);
}

// A plate inside nine nested media: the media containing a path's start do
// not fit the active set, and the pass raises the failure as the processor
// does, before keeping anything.
TEST_F(EnergyBalanceMultibandParity, FailedMediaLookUpIsRaised) {
    const auto build = [](auto& s) {
        s.set_num_bands(1);
        s.upload_spectral_params({0.3f});
        vulkan_test::add_lambertian_materials(s, 2);
        s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.0f}, {-1, 0});
        const int32_t centred = vulkan_test::add_box(s, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1);
        for (int k = 0; k < 9; ++k) s.add_instance(centred, 0, 5, 0, 1.0f + static_cast<float>(k));
        s.add_instance(vulkan_test::add_rectangle(s, -0.2f, 4.8f, 0.2f, 5.2f, 0, 0), 0, 0, 0, 1);
        s.set_field_program_requirements(backend::compiler_field_program_requirements(
            "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x3, false, 1, std::string(64, 'a')));
        s.build();
    };
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    build(cpu_scene);
    build(gpu_scene);
    gpu_scene.set_thermal_mode(false, {550.0f});
    const std::vector<float> sun{100.0f}, sky{10.0f};
    requests::EnergyBalanceMultibandRequest r;
    r.n_bands = 1;
    r.n_samples = 4;
    r.sun_irradiance = requests::vector_view(sun.data(), 1);
    r.sky_diffuse_radiance = requests::vector_view(sky.data(), 1);
    std::string cpu_message, gpu_message;
    try {
        embree::render_energy_balance_multiband(cpu_scene, r);
    } catch (const backend::TransportFailure& e) {
        cpu_message = e.what();
    }
    try {
        gpu_scene.run_energy_balance_multiband_gpu(1, 4, 8, sun, sky, {}, 0, 0, 1, true, {}, {}, {}, {});
    } catch (const backend::TransportFailure& e) {
        gpu_message = e.what();
    }
    EXPECT_FALSE(cpu_message.empty());
    EXPECT_EQ(gpu_message, cpu_message);
    EXPECT_TRUE(gpu_scene.last_absorbed_direct_top().empty());
}

}  // namespace
