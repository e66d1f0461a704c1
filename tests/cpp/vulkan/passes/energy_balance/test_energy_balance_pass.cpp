#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/contract/field_program_requirements.h"
#include "../../lavapipe_device.h"
#include "../../scene_fixture.h"
#include "../../shader_directory.h"
#include "../../thrown_message.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::vulkan;
using tarn::EnergyPolicy;
using tarn::MaterialType;
using vulkan_test::ShaderDirectory;
using vulkan_test::thrown_message;

tarn::backend::FieldProgramRequirements thermal_requirements(const char* profile = "constant") {
    return tarn::backend::compiler_field_program_requirements(
        "thermal_surface", profile, 0, 0, 0, 0, 0, 0, tarn::backend::kFieldModelThermalSurface,
        tarn::backend::kFieldDomainMesh, false, 1, "3aecd079faa0d5653ce28b0dfcc5c9b4988721a8142cbcf3b6e807028e91e6c5");
}

// Horizontal squares of side 4 (two triangles each) at the given heights.
void add_squares(VulkanSceneManager& s, const std::vector<float>& heights) {
    if (s.materials().empty()) s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, 0);
    for (const float z : heights) {
        const int32_t mesh =
            s.add_mesh({{0, 0, z}, {4, 0, z}, {4, 4, z}, {0, 4, z}}, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {});
        s.add_instance(mesh, 0, 0, 0, 1);
    }
}

EnergyBalancePassRequest longwave_request(int32_t bands = 1) {
    EnergyBalancePassRequest r;
    r.band_type = 1;
    r.n_samples = 8;
    r.n_bands = bands;
    r.sun_irradiance.assign(static_cast<std::size_t>(bands), 0.0f);
    r.sky_radiance.assign(static_cast<std::size_t>(bands), 100.0f);
    r.two_sided = true;
    return r;
}

class EnergyBalancePass : public vulkan_test::LavapipeTest {
protected:
    VulkanSceneManager scene_{context(), vulkan_test::module_trace_shader()};

    void build(const std::vector<float>& heights) {
        scene_.upload_spectral_params({0.5f});
        add_squares(scene_, heights);
        scene_.build();
        scene_.set_field_program_requirements(thermal_requirements());
    }
};

// Every check of the request and the scene, in the order they run: each case
// also breaks every check after it, so a check run out of order is caught.
TEST_F(EnergyBalancePass, ChecksRunInTheirOrder) {
    struct Case {
        const char* message;
        void (*apply)(bool& requirements, EnergyBalancePassRequest&);
    };
    const Case cases[] = {
        {"Vulkan energy balance band_type must be 0 or 1 (band_type 2)", [](bool&, EnergyBalancePassRequest& r) { r.band_type = 2; }},
        {"Vulkan energy balance n_samples must be positive (n_samples 0)", [](bool&, EnergyBalancePassRequest& r) { r.n_samples = 0; }},
        {"Vulkan energy balance max_depth must be positive (max_depth 0)", [](bool&, EnergyBalancePassRequest& r) { r.max_depth = 0; }},
        {"Vulkan fused energy balance supports 1 to 32 bands (n_bands 33)", [](bool&, EnergyBalancePassRequest& r) { r.n_bands = 33; }},
        {"Vulkan energy balance sun and sky arrays must match n_bands (n_bands 1, sun values 1, sky values 2)", [](bool&, EnergyBalancePassRequest& r) { r.sky_radiance.push_back(1.0f); }},
        {"Vulkan directional sky must have n_bands * 16 * 32 values (n_bands 1, values 511)", [](bool&, EnergyBalancePassRequest& r) { r.sky_directional_table.assign(511, 0.0f); }},
        {"Vulkan energy balance albedos must have bands * n_primitives values (bands 1, n_primitives 2, values 3)", [](bool&, EnergyBalancePassRequest& r) { r.sw_albedos.assign(3, 0.0f); }},
        {"Vulkan energy balance sun direction must be non-zero (sun_dir_x 0, sun_dir_y 0, sun_dir_z 0)",
         [](bool&, EnergyBalancePassRequest& r) { r.sun_direction = {0, 0, 0}; }},
        {"Field program requirement mismatch: native scene has no compiler Field requirements. No fallback was performed.",
         [](bool& requirements, EnergyBalancePassRequest&) { requirements = false; }},
    };
    // Applied from the last case backwards: case k sees the failures of all
    // cases after it and must still report its own.
    for (std::size_t k = std::size(cases); k-- > 0;) {
        VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
        s.upload_spectral_params({0.5f});
        add_squares(s, {0.0f});
        s.build();
        bool requirements = true;
        EnergyBalancePassRequest r = longwave_request();
        for (std::size_t j = std::size(cases); j-- > k;) cases[j].apply(requirements, r);
        if (requirements) s.set_field_program_requirements(thermal_requirements());
        const std::string message = k == 8 ? thrown_message<std::runtime_error>([&] { s.run_energy_balance_gpu_impl(r); })
                                           : thrown_message<std::invalid_argument>([&] { s.run_energy_balance_gpu_impl(r); });
        EXPECT_EQ(message, cases[k].message) << k;
    }

    VulkanSceneManager unbuilt(context(), vulkan_test::module_trace_shader());
    EnergyBalancePassRequest bad = longwave_request();
    bad.band_type = 2;
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { unbuilt.run_energy_balance_gpu_impl(bad); }),
              "Vulkan: build the scene before energy-balance transport");
}

TEST_F(EnergyBalancePass, ScenePackingChecks) {
    scene_.upload_spectral_params({0.5f});
    scene_.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, 0);
    scene_.add_instance(scene_.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 3, {}), 0, 0, 0, 1);
    scene_.build();
    scene_.set_field_program_requirements(thermal_requirements());
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { scene_.run_energy_balance_gpu_impl(longwave_request()); }),
              "Vulkan energy balance primitive references an invalid material (primitive 0, instance 0, material id "
              "3, materials 1): give its mesh one of the scene's materials (add_mesh's material id)");

    VulkanSceneManager grown(context(), vulkan_test::module_trace_shader());
    grown.upload_spectral_params({0.5f});
    add_squares(grown, {0.0f});
    grown.build();
    grown.set_primitive_temperatures({300.0f, 300.0f});
    add_squares(grown, {1.0f});
    grown.build();
    grown.set_field_program_requirements(thermal_requirements());
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { grown.run_energy_balance_gpu_impl(longwave_request()); }),
              "Vulkan primitive temperatures have an invalid length (temperatures 2, n_primitives 4): publish one per "
              "primitive with set_primitive_temperatures, or clear_primitive_temperatures()");
}

// The sky of radiance 100 reaches an isolated plate from every direction:
// pi x 100 on each face, whatever the samples. A Lambertian plate of
// reflectance 0.2 under a sun of 1000 at the zenith receives the 1000 on top
// (the irradiance arriving, not what it absorbs), all of it direct.
TEST_F(EnergyBalancePass, IsolatedPlateReceivesTheClosedForms) {
    build({0.0f});
    const EnergyBalanceFaces lw = scene_.run_energy_balance_gpu(1, 64, 0.0f, 0.0f, 100.0f, 0, 0, 1, true, {});
    for (const float v : lw.first) EXPECT_NEAR(v, 314.15927f, 1e-3f);
    for (const float v : lw.second) EXPECT_NEAR(v, 314.15927f, 1e-3f);

    scene_.set_thermal_mode(false, {550.0f});
    const EnergyBalanceFaces sw =
        scene_.run_energy_balance_gpu(0, 64, 1000.0f, 0.0f, 0.0f, 0, 0, 1, false, {0.2f, 0.2f});
    for (const float v : sw.first) EXPECT_NEAR(v, 1000.0f, 1e-2f);
    EXPECT_TRUE(sw.second.empty());
    for (const float v : scene_.last_absorbed_direct_top()) EXPECT_NEAR(v, 1000.0f, 1e-2f);
    EXPECT_TRUE(scene_.last_absorbed_direct_bottom().empty());
    EXPECT_EQ(scene_.last_absorption_partition_valid(), std::vector<uint8_t>(2, 0));
}

// Two facing plates 0.25 apart, the lower at 300 K and the upper at 350 K,
// black: each face the other sees takes its emission, the rest the sky. The
// lower top face sees most of the upper plate: its irradiance lies between
// the sky's and the upper plate's emission, and repeated calls give the same
// bits.
TEST_F(EnergyBalancePass, FacingPlatesExchangeAndRepeatBitForBit) {
    build({0.0f, 0.25f});
    scene_.set_primitive_temperatures({300.0f, 300.0f, 350.0f, 350.0f});
    scene_.set_primitive_emissivities({1.0f, 1.0f, 1.0f, 1.0f});
    const EnergyBalanceFaces first = scene_.run_energy_balance_gpu(1, 256, 0.0f, 0.0f, 100.0f, 0, 0, 1, true, {});
    const EnergyBalanceFaces again = scene_.run_energy_balance_gpu(1, 256, 0.0f, 0.0f, 100.0f, 0, 0, 1, true, {});
    EXPECT_EQ(first, again);
    const float upper = 5.6703744e-8f * std::pow(350.0f, 4.0f);
    EXPECT_GT(first.first[0], 0.8f * upper);
    EXPECT_LT(first.first[0], upper);
    EXPECT_NEAR(first.second[0], 314.159f, 1e-2f);  // the lower plate's underside sees only sky
}

// A run cut between primitives gives the same bits as one submission; one
// cut within a primitive's samples only adds the same tallies in another
// order. The shortwave sun exercises the direct and sunlit sums too.
TEST_F(EnergyBalancePass, BatchesOfPrimitivesAndSamplesMatchOneSubmission) {
    build({0.0f, 0.25f});
    scene_.set_thermal_mode(false, {550.0f});
    EnergyBalancePassRequest r;
    r.band_type = 0;
    r.n_samples = 256;
    r.sun_irradiance = {1000.0f};
    r.sky_radiance = {50.0f};
    r.sun_direction = {0.3f, 0.1f, 1.0f};
    r.two_sided = true;
    r.sw_albedos.assign(4, 0.3f);
    std::vector<float> sunlit;
    r.sunlit_fraction = &sunlit;
    const auto run = [&](uint64_t budget) {
        scene_.set_energy_balance_batch_samples(budget);
        const EnergyBalanceFaces faces = scene_.run_energy_balance_gpu_impl(r);
        return std::make_tuple(faces, sunlit, scene_.last_absorbed_direct_top(), scene_.last_absorbed_direct_bottom());
    };
    const auto whole = run(kEnergyBalanceSamplesPerBatch);
    EXPECT_EQ(run(256), whole);  // one primitive per submission
    const auto cut = run(64);    // and four sample batches each
    const auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-5f * std::abs(b[i]) + 1e-6f) << i;
    };
    near(std::get<0>(cut).first, std::get<0>(whole).first);
    near(std::get<0>(cut).second, std::get<0>(whole).second);
    near(std::get<1>(cut), std::get<1>(whole));
    near(std::get<2>(cut), std::get<2>(whole));
    near(std::get<3>(cut), std::get<3>(whole));
    EXPECT_GT(std::get<1>(whole)[0], 0.0f);
    EXPECT_LT(std::get<1>(whole)[0], 1.0f);  // the upper plate shades part of the lower one
}

TEST_F(EnergyBalancePass, ResidentPassLeavesItsBuffersOnTheDevice) {
    build({0.0f});
    scene_.run_energy_balance_gpu(1, 8, 0.0f, 0.0f, 100.0f, 0, 0, 1, true, {});
    const std::vector<float> direct = scene_.last_absorbed_direct_top();

    Buffer temperatures(context(), 2 * sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    Buffer emissivities(context(), 2 * sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    const float t[2] = {300.0f, 300.0f}, e[2] = {1.0f, 1.0f};
    temperatures.upload(t, sizeof t);
    emissivities.upload(e, sizeof e);
    ResidentEnergyBalanceBuffers resident;
    EnergyBalancePassRequest r = longwave_request();
    r.resident = &resident;
    r.upload_primitive_state = false;
    r.resident_temperatures = &temperatures;
    r.resident_emissivities = &emissivities;
    const EnergyBalanceFaces faces = scene_.run_energy_balance_gpu_impl(r);
    EXPECT_TRUE(faces.first.empty() && faces.second.empty());
    EXPECT_EQ(resident.temperatures, &temperatures);
    EXPECT_EQ(resident.emissivities, &emissivities);
    ASSERT_NE(resident.absorbed_top, nullptr);
    ASSERT_NE(resident.absorbed_bottom, nullptr);
    float top[2], bottom[2];
    resident.absorbed_top->download(top, sizeof top);
    resident.absorbed_bottom->download(bottom, sizeof bottom);
    EXPECT_NEAR(top[0], 314.159f, 1e-2f);
    EXPECT_NEAR(bottom[1], 314.159f, 1e-2f);
    EXPECT_EQ(scene_.last_absorbed_direct_top(), direct);

    Buffer small(context(), sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    r.resident_temperatures = &small;
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { scene_.run_energy_balance_gpu_impl(r); }),
              "Vulkan resident primitive temperature buffer is too small");
}

// A probe in place of the constant shader reports what the host pushed and
// bound, over 65,536 primitives: a grid of 65,535 x 2 groups whose indices
// past the last primitive the shader ignores.
TEST_F(EnergyBalancePass, PushConstantsBindingsAndGrid) {
    ShaderDirectory shaders;
    shaders.put_probe("energy_balance_probe.spv", "energy_balance_radiation_constant.spv");
    VulkanSceneManager s(context(), shaders.trace_shader());
    s.upload_spectral_params({0.5f, 0.25f});
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, 0);
    std::vector<tarn::float3> v;
    std::vector<tarn::int3> t;
    for (int32_t k = 0; k < 65536; ++k) {
        const float x = static_cast<float>(k % 256), y = static_cast<float>(k / 256);
        const int32_t b = static_cast<int32_t>(v.size());
        v.insert(v.end(), {{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}});
        t.push_back({b, b + 1, b + 2});
    }
    s.add_instance(s.add_mesh(v, {}, t, 0, {}), 0, 0, 0, 1);
    s.build();
    s.set_field_program_requirements(thermal_requirements());
    s.set_repetitive(0, 0.0f, 0.0f);
    std::vector<float> sunlit;
    EnergyBalancePassRequest r = longwave_request();
    r.n_samples = 3;
    r.sunlit_fraction = &sunlit;
    const EnergyBalanceFaces faces = s.run_energy_balance_gpu_impl(r);
    ASSERT_EQ(faces.first.size(), 65536u);
    EXPECT_EQ(faces.first[65535], 65535.0f);
    EXPECT_EQ(sunlit[0], 65535.0f * 4.0f + 2.0f);

    const std::vector<float>& words_as_floats = s.last_absorbed_direct_top();
    std::vector<uint32_t> words(20);
    std::memcpy(words.data(), words_as_floats.data(), 20 * sizeof(uint32_t));
    EXPECT_EQ(words[0], 65536u);
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(words[2], 1u);
    EXPECT_EQ(words[3], 1u);
    EXPECT_EQ(words[5], 0u);
    EXPECT_EQ(words[6], 7765u);
    EXPECT_EQ(words[7], 65535u);
    float has_sun;
    std::memcpy(&has_sun, &words[13], 4);
    EXPECT_EQ(has_sun, 0.0f);
    EXPECT_EQ(words[16], 0u);  // no media
    EXPECT_EQ(words[17], 2u);  // the spectral table's length
    EXPECT_EQ(words[19], 0u);  // longwave: no band wavelength after the table, only its placeholder
    const std::vector<float>& spectral = s.last_absorbed_direct_bottom();
    EXPECT_EQ(std::vector<float>(spectral.begin(), spectral.begin() + 3), (std::vector<float>{0.5f, 0.25f, 0.0f}));
}

}  // namespace
