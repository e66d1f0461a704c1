/*
 * Runs the scene's coupled energy balance process on a Vulkan device and checks a converged
 * result, the rollback after an injected failure and the refusal of a wrong element count. The
 * fixture builds a fresh scene of two stacked squares for each test, and the request supplies
 * inputs for its four primitives through views into its own vectors. A request must therefore
 * outlive the call that reads it, and tests change its values in place. What the process published
 * or put back is read from the scene's primitive state and field descriptors.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/contract/field_program_requirements.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../thrown_message.h"
#include "vulkan/processes/vulkan_coupled_scene.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::vulkan;
using tarn::EnergyPolicy;
using tarn::MaterialType;
using tarn::backend::EnergyBalanceProcessRequestView;
using vulkan_test::thrown_message;

// Two black one-sided squares (four primitives) 0.25 apart under a sky of
// radiance 100, holding 300 K with the shortwave given on their tops.
struct ProcessRequest {
    std::vector<uint8_t> active = std::vector<uint8_t>(4, 1);
    // The shortwave closes the balance at 300 K: a black face emits about 459.30 there, the sky
    // gives pi * 100 = 314.16, and 145.14 is the rest. Starting at 290 K makes the solver do the
    // warming itself.
    std::vector<float> initial = std::vector<float>(4, 290.0f), emissivity = std::vector<float>(4, 1.0f),
                       sidedness = std::vector<float>(4, 1.0f), zeros = std::vector<float>(4, 0.0f),
                       shortwave = std::vector<float>(4, 145.14106f);
    // Holds pointers into the vectors above, so a copied request would still read the vectors of
    // its source.
    EnergyBalanceProcessRequestView view;

    ProcessRequest() {
        EnergyBalanceProcessRequestView& v = view;
        v.n_elements = 4;
        v.active = {active.data(), 4};
        v.initial_temperature = {initial.data(), 4};
        v.emissivity = {emissivity.data(), 4};
        v.sidedness = {sidedness.data(), 4};
        // One array of zeros serves every term that is switched off, which leaves the balance to
        // radiation and the given shortwave.
        v.sensible_derivative = v.latent_coefficient = v.ground_heat = v.sw_albedo = {zeros.data(), 4};
        v.precomputed_shortwave = true;
        v.absorbed_shortwave_top = {shortwave.data(), 4};
        v.absorbed_shortwave_bottom = {zeros.data(), 4};
        v.air_temperature = 290.0f;
        v.vapor_pressure = 1000.0f;
        v.sky_lw_radiance = 100.0f;
        v.n_samples = 16;
        v.max_iterations = 50;
        // Ten times finer than the 0.01 K the convergence test allows on the upper plate.
        v.convergence_tolerance = 1e-3f;
        v.damping = 1.0f;
        v.newton_max_iterations = 50;
        v.newton_tolerance = 1e-4f;
    }
};

class EnergyBalanceProcess : public vulkan_test::LavapipeTest {
protected:
    VulkanSceneManager scene_{context(), vulkan_test::module_trace_shader()};

    void SetUp() override {
        vulkan_test::LavapipeTest::SetUp();
        scene_.upload_spectral_params({0.5f});
        scene_.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, 0);
        // Each square is two triangles, so primitives 0 and 1 are the lower plate and 2 and 3 the
        // upper one.
        for (const float z : {0.0f, 0.25f}) {
            const int32_t mesh =
                scene_.add_mesh({{0, 0, z}, {4, 0, z}, {4, 4, z}, {0, 4, z}}, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {});
            scene_.add_instance(mesh, 0, 0, 0, 1);
        }
        scene_.build();
        scene_.set_field_program_requirements(tarn::backend::compiler_field_program_requirements(
            "thermal_surface", "constant", 0, 0, 0, 0, 0, 0, tarn::backend::kFieldModelThermalSurface,
            tarn::backend::kFieldDomainMesh, false, 1,
            "3aecd079faa0d5653ce28b0dfcc5c9b4988721a8142cbcf3b6e807028e91e6c5"));
    }
};

// Black plates facing each other settle above the 300 K an isolated plate
// holds, converge, and publish their emissivities and temperatures.
TEST_F(EnergyBalanceProcess, FacingPlatesConvergeAndStayPublished) {
    ProcessRequest r;
    const tarn::backend::EnergyBalanceProcessResult out = scene_.execute_energy_balance_process(r.view);
    EXPECT_TRUE(out.converged);
    // The upper plate hides most of the sky from the lower one; without the exchange between them
    // this value would stay near 300 K.
    EXPECT_GT(out.temperature[0], 310.0f);
    EXPECT_NEAR(out.temperature[2], 300.0f, 0.01f);  // the upper plate sees only the sky above
    EXPECT_EQ(out.history.back(), out.final_max_temperature_change);
    EXPECT_EQ(scene_.primitive_state().temperatures, out.temperature);
    EXPECT_EQ(scene_.primitive_state().emissivities, r.emissivity);
    EXPECT_EQ(out.execution.executor, "vulkan.slang.energy_balance_process");
}

// A longwave trace that fails on its third call leaves the scene's thermal
// state as the process found it: temperatures, emissivities, the state-field
// revision and the compiled field descriptors.
TEST_F(EnergyBalanceProcess, FailureRestoresThePrimitiveThermalState) {
    // Four different values, so that a partial or reordered restore would show.
    scene_.set_primitive_temperatures({280, 281, 282, 283});
    scene_.compile_material_fields();
    const auto revision = scene_.primitive_state().process_state_revision;
    const auto descriptors = scene_.field_descriptors().size();
    int calls = 0;
    // Two real traces pass through before the throw, so the failure comes in the middle of the
    // process and not at its start.
    const SingleBandTrace failing = [&](VulkanSceneManager& s, const SingleBandTraceCall& c) {
        if (++calls == 3) throw std::runtime_error("injected longwave failure");
        return trace_single_band(s, c);
    };
    ProcessRequest r;
    // Assigning the same size reuses the storage, so the view still points at valid values and now
    // reads 0.9.
    r.emissivity.assign(4, 0.9f);
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { scene_.execute_energy_balance_process(r.view, failing); }),
              "injected longwave failure");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(scene_.primitive_state().temperatures, (std::vector<float>{280, 281, 282, 283}));
    // No emissivities were set before the run, so the restored state is empty, not four values of
    // 0.9.
    EXPECT_TRUE(scene_.primitive_state().emissivities.empty());
    EXPECT_EQ(scene_.primitive_state().process_state_revision, revision);
    EXPECT_EQ(scene_.field_descriptors().size(), descriptors);
    EXPECT_FALSE(scene_.fields_dirty());
}

TEST_F(EnergyBalanceProcess, ElementCountMustMatchTheScene) {
    ProcessRequest r;
    // Every count shrinks together, so the request agrees with itself and only the scene's four
    // primitives contradict it.
    r.view.n_elements = 3;
    r.view.active.count = 3;
    r.view.initial_temperature.count = r.view.emissivity.count = r.view.sidedness.count = 3;
    r.view.sensible_derivative.count = r.view.latent_coefficient.count = r.view.ground_heat.count = 3;
    r.view.sw_albedo.count = r.view.absorbed_shortwave_top.count = r.view.absorbed_shortwave_bottom.count = 3;
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { scene_.execute_energy_balance_process(r.view); }),
              "energy balance element count must match the scene");
    EXPECT_TRUE(scene_.primitive_state().emissivities.empty());
}

}  // namespace
