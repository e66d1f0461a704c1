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

#include "tests/cpp/scenes/backward_scenes.h"
#include "../../../lavapipe_device.h"
#include "../../../scene_fixture.h"
#include "../../../turbid_scenes.h"
#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/thermal/energy_balance_multiband_renderer.h"
#include "vulkan/scene/vulkan_scene_manager.h"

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
    s.add_instance(scene_test::add_rectangle(s, 0, 0, 6, 10, 0, 0), 0, 0, 0, 1);
    s.add_instance(scene_test::add_rectangle(s, 6, 0, 10, 10, 0, 1), 0, 0, 0, 1);
    for (int32_t layer = 0; layer < 2; ++layer) {
        std::vector<tarn::float3> leaves;
        std::vector<tarn::int3> triangles;
        for (int k = 0; k < 12; ++k) {
            const float x = 0.5f + 1.5f * static_cast<float>(k % 6), y = 1.0f + 4.0f * static_cast<float>(k / 6);
            const float tilt = 0.2f * static_cast<float>(k % 4) - 0.3f;
            const int base = static_cast<int>(leaves.size());
            leaves.insert(leaves.end(), {{x, y, 0.0f}, {x + 1.2f, y, tilt}, {x + 0.3f, y + 1.4f, -tilt}});
            triangles.push_back(layer == 0 ? tarn::int3{base, base + 1, base + 2} : tarn::int3{base, base + 2, base + 1});
        }
        s.add_instance(s.add_mesh(leaves, {}, triangles, 2 + layer, {}), 0.4f * static_cast<float>(layer), 0.0f,
                       1.0f + 0.8f * static_cast<float>(layer), 1.0f);
    }
    if (tiles > 0) s.set_repetitive(tiles, 10.0f, 10.0f);
    scene_test::require_constant_optical_fields(s, 0x3);
    s.build();
}

// A medium of spherical leaves: a box from `lo` to `hi` placed by `xform`,
// with the orientation of its world winding (1 where its normals point out).
struct LeafMedium {
    tarn::float3 lo, hi;
    float xform[12];
    int32_t orientation;
};

// Three bands over the tile [0, 10]^2 repeated 1000 times: a registered
// Lambertian ground, a leaf medium and a layer of plain leaf triangles at
// height 2 that take the caller's optics, every other one wound to face down.
template <class Scene>
void build_turbid_canopy(Scene& s, const LeafMedium& medium) {
    s.set_num_bands(kBands);
    s.upload_spectral_params({0.3f, 0.5f, 0.1f});
    vulkan_test::add_lambertian_materials(s, 2);
    s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, 0);
    s.set_optical_turbid_media({0.6f}, {0}, {medium.orientation}, {0.1f}, {-1, 0, -1});
    s.add_instance(scene_test::add_rectangle(s, 0, 0, 10, 10, 0, 0), 0, 0, 0, 1);
    s.add_instance(vulkan_test::add_box(s, medium.lo, medium.hi, 1), medium.xform);
    std::vector<tarn::float3> leaves;
    std::vector<tarn::int3> triangles;
    for (int k = 0; k < 12; ++k) {
        const float x = 0.5f + 1.5f * static_cast<float>(k % 6), y = 2.0f + 4.0f * static_cast<float>(k / 6);
        const int base = static_cast<int>(leaves.size());
        leaves.insert(leaves.end(), {{x, y, 0.0f}, {x + 1.2f, y, 0.3f}, {x + 0.3f, y + 1.4f, -0.2f}});
        triangles.push_back(k % 2 == 0 ? tarn::int3{base, base + 1, base + 2} : tarn::int3{base, base + 2, base + 1});
    }
    s.add_instance(s.add_mesh(leaves, {}, triangles, 2, {}), 0.0f, 0.0f, 2.0f, 1.0f);
    s.set_repetitive(1000, 10.0f, 10.0f);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x3, false, 1, std::string(64, 'a')));
    s.build();
}

struct Lighting {
    int32_t bands;
    std::vector<float> sun{900.0f, 700.0f, 300.0f}, sky{40.0f, 60.0f, 20.0f};
    float3 sun_direction{0.5f, 0.0f, 0.8660254f};
    std::vector<float> reflectance, back_reflectance, transmittance;  // band-major

    Lighting(std::size_t n, int32_t n_bands) : bands(n_bands) {
        sun.resize(static_cast<std::size_t>(bands));
        sky.resize(static_cast<std::size_t>(bands));
        for (int32_t b = 0; b < bands; ++b)
            for (std::size_t i = 0; i < n; ++i) {
                reflectance.push_back(0.1f + 0.2f * static_cast<float>(b));
                back_reflectance.push_back(0.15f + 0.1f * static_cast<float>(b));
                transmittance.push_back(0.3f - 0.1f * static_cast<float>(b));
            }
    }
};

backend::EnergyBalanceResult run_cpu(const embree::EmbreeSceneManager& s, const Lighting& l, int32_t samples) {
    requests::EnergyBalanceMultibandRequest r;
    r.n_bands = l.bands;
    r.n_samples = samples;
    r.max_depth = 8;
    r.sun_irradiance = requests::vector_view(l.sun.data(), l.bands);
    r.sky_diffuse_radiance = requests::vector_view(l.sky.data(), l.bands);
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
    for (std::size_t b = 0; b < cpu.size() / n; ++b) {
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

backend::EnergyBalanceResult run_gpu(vulkan::VulkanSceneManager& s, const Lighting& l, int32_t samples) {
    return s.run_energy_balance_multiband_gpu(l.bands, samples, 8, l.sun, l.sky, {}, l.sun_direction.x,
                                              l.sun_direction.y, l.sun_direction.z, true, {}, l.reflectance,
                                              l.back_reflectance, l.transmittance);
}

class EnergyBalanceMultibandParity : public vulkan_test::LavapipeTest {
protected:
    // Every array of the two modules on the same scene, within their error;
    // without `lit_below` no bottom face sees the sun, on either module.
    // Scenes without band wavelengths get 450, 550 and 650 nm on the device.
    template <class Build>
    void expect_parity(Build build, int32_t samples, bool lit_below = true) {
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        build(cpu_scene);
        build(gpu_scene);
        if (gpu_scene.band_wavelengths().empty()) gpu_scene.set_thermal_mode(false, {450.0f, 550.0f, 650.0f});
        const auto n = static_cast<std::size_t>(cpu_scene.n_primitives());
        const Lighting l(n, cpu_scene.num_bands());
        const backend::EnergyBalanceResult cpu = run_cpu(cpu_scene, l, samples);
        const backend::EnergyBalanceResult twice = run_cpu(cpu_scene, l, 2 * samples);
        const backend::EnergyBalanceResult gpu = run_gpu(gpu_scene, l, samples);
        expect_within_error(gpu.top, cpu.top, twice.top, n, "top");
        expect_within_error(gpu.bottom, cpu.bottom, twice.bottom, n, "bottom");
        expect_within_error(gpu.direct_top, cpu.direct_top, twice.direct_top, n, "direct top");
        if (lit_below) {
            expect_within_error(gpu.direct_bottom, cpu.direct_bottom, twice.direct_bottom, n, "direct bottom");
        } else {
            EXPECT_EQ(gpu.direct_bottom, std::vector<float>(cpu.direct_bottom.size(), 0.0f));
            EXPECT_EQ(cpu.direct_bottom, gpu.direct_bottom);
        }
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

// Paths and sun rays attenuated by leaf media, crossing their boundaries and
// wrapping through the tile; a boundary receives nothing. A slab over the
// tile, then a crown whose instance rotates and shears it, and one that
// mirrors it: the sides of a boundary follow its world winding, so the
// mirrored crown, wound outward in its mesh and inward in the world, bounds
// its medium with orientation -1. One pipeline serves the three.
TEST_F(EnergyBalanceMultibandParity, ThreeBandsThroughTurbidMedia) {
    const float c = 0.8660254f, h = 0.5f;  // 30 degrees
    const LeafMedium media[] = {
        {{0, 0, 1}, {10, 10, 3}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1},
        // About z by 30 degrees, then x sheared along z; centred at (5, 5, 2.5).
        {{-2, -2, -1}, {2, 2, 1}, {c, -h, 0.4f, 5, h, c, 0, 5, 0, 0, 1, 2.5f}, 1},
        // The same turn, x mirrored.
        {{-2, -2, -1}, {2, 2, 1}, {-c, -h, 0, 5, -h, c, 0, 5, 0, 0, 1, 2.5f}, -1},
    };
    for (const LeafMedium& m : media) {
        SCOPED_TRACE(testing::Message() << "linear part " << m.xform[0] << " " << m.xform[1] << " " << m.xform[2]);
        expect_parity([&m](auto& s) { build_turbid_canopy(s, m); }, 32);
    }
}

// Published process state (temperatures and the sided fluorescence state,
// its absorption partition among them) is bound beside the field tables of
// textured closures. No closure of the shortwave balance reads it, on either
// module: the result is the processor's, and the bits are those of the scene
// before the publication.
TEST_F(EnergyBalanceMultibandParity, PublishedStateBesideTexturedClosures) {
    constexpr std::size_t kPrimitives = 4;
    constexpr int32_t kSifBands = 2;
    std::vector<float> normal_face, reverse_face, temperatures, partition, yield, apar;
    for (std::size_t p = 0; p < kPrimitives; ++p) {
        for (int32_t b = 0; b < kSifBands; ++b) {
            normal_face.push_back(0.01f * static_cast<float>(1 + p + b));
            reverse_face.push_back(0.004f * static_cast<float>(1 + p));
        }
        temperatures.push_back(290.0f + 3.0f * static_cast<float>(p));
        apar.push_back(100.0f + static_cast<float>(p));
        partition.push_back(0.1f + 0.2f * static_cast<float>(p));
        yield.push_back(0.02f);
    }
    const auto publish = [&](auto& s) {
        s.set_primitive_temperatures(temperatures);
        s.set_primitive_fluorescence_state_sided(normal_face, reverse_face, kSifBands, apar, 1, partition, yield, 0);
    };
    vulkan::VulkanSceneManager before(context(), vulkan_test::module_trace_shader());
    scene_test::build_textured_plane(before);
    ASSERT_EQ(static_cast<std::size_t>(before.n_primitives()), kPrimitives);
    const Lighting l(kPrimitives, before.num_bands());
    const backend::EnergyBalanceResult unpublished = run_gpu(before, l, 16);
    expect_parity(
        [&](auto& s) {
            scene_test::build_textured_plane(s);
            publish(s);
        },
        16, false);
    publish(before);
    const backend::EnergyBalanceResult published = run_gpu(before, l, 16);
    EXPECT_EQ(published.top, unpublished.top);
    EXPECT_EQ(published.bottom, unpublished.bottom);
    EXPECT_EQ(published.direct_top, unpublished.direct_top);
    EXPECT_EQ(published.sunlit_fraction, unpublished.sunlit_fraction);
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
        s.add_instance(scene_test::add_rectangle(s, -0.2f, 4.8f, 0.2f, 5.2f, 0, 0), 0, 0, 0, 1);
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
