// The coupled processes on the twin, their radiation the device programs'
// single-band launches: closed forms that both modules reach, and a failing
// radiation step that leaves the scene's thermal state as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "../../common/process/dynamic_photosynthesis_request_fixture.h"
#include "../../common/process/energy_balance_request_fixture.h"
#include "common/materials/registered_surface_ids.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/dynamic_photosynthesis_process.h"
#include "embree/processes/energy_balance_process.h"
#include "optix/emulation/twin_device_api.h"
#include "optix/processes/optix_processes.h"
#include "optix/programs/device_api.h"
#include "optix/scene/scene_manager.h"
#include "tests/cpp/embree/scene_test_fixtures.h"
#include "tests/cpp/optix/emulation/twin_build_fixture.h"

namespace {

using namespace tarn;

// n surfaces of emissivity 1, one-sided, with only a sensible exchange h
// with air at t_air and the shortwave given.
struct SurfaceRequest : test::EnergyBalanceRequestFixture {
    // Latent and ground fluxes are zero, so each face's balance is shortwave plus absorbed
    // longwave = emission + h * (T - t_air). That leaves few enough terms to solve by hand, as the
    // table in BothModulesReachTheClosedForms does.
    SurfaceRequest(int32_t n, float shortwave, float h, float t_air, float sky) : EnergyBalanceRequestFixture(n) {
        initial.assign(n, 290.0f);
        emissivity.assign(n, 1.0f);
        sidedness.assign(n, 1.0f);
        sensible.assign(n, h);
        latent.assign(n, 0.0f);
        ground.assign(n, 0.0f);
        shortwave_top.assign(n, shortwave);
        shortwave_bottom.assign(n, 0.0f);
        air = t_air;
        sky_lw = sky;
    }
    // Starts from the base fixture's view and overwrites the scalars a closed form depends on. The
    // air temperature and sky radiance live in members of this struct, so they must be copied in
    // here; the base view knows nothing of them.
    backend::EnergyBalanceProcessRequestView view() const {
        backend::EnergyBalanceProcessRequestView v = EnergyBalanceRequestFixture::view();
        v.air_temperature = air;
        v.sky_lw_radiance = sky_lw;
        v.n_samples = 16;
        v.max_iterations = 100;
        v.convergence_tolerance = 1e-4f;
        v.damping = 1.0f;
        v.newton_max_iterations = 50;
        v.newton_tolerance = 1e-5f;
        return v;
    }
    float air, sky_lw;
};

// A template, because the two scene classes offer the same building calls without a shared type
// here. One description then gives both scenes the same meshes, instances and primitive order,
// which comparing results index by index needs.
template <class Scene>
void describe_triangle(Scene& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_instance(s.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 0, {}), 0, 0, 0, 1);
}

// The box gives 12 triangles, two per wall, and the request for this scene must be sized to match:
// SurfaceRequest(12, ...).
template <class Scene>
void describe_inward_box(Scene& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_instance(test::add_box_mesh(s, {0, 0, 0}, {2, 2, 2}, 0, /*inward=*/true), 0, 0, 0, 1);
}

// Three stacked squares: six primitives, one per leaf of the dynamic fixture.
template <class Scene>
void describe_layers(Scene& s) {
    // The squares lie at heights 0, 0.25 and 0.5, so the upper ones shade those below when the sun
    // is slanted.
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    for (int k = 0; k < 3; ++k) s.add_instance(test::add_square_mesh(s, 0.25f * k, 2.0f, 0), 0, 0, 0, 1);
}

class OptixCoupledProcesses : public test::TwinBuildTest {
protected:
    // The base SetUp comes first, since the scene is constructed on context_. The program table is
    // cleared before the device programs are registered, so nothing registered by an earlier test
    // stays in it.
    void SetUp() override {
        TwinBuildTest::SetUp();
        optix::twin::clear_programs();
        optix::device::register_twin_programs();
        scene_ = std::make_unique<optix::SceneManager>(*context_);
        scene_->set_populate_primitive_soa(true);
    }
    // The simulator and the scene go before the base TearDown, because the scene was built on the
    // context that the base fixture set up.
    void TearDown() override {
        optix::twin::clear_programs();
        simulator_.reset();
        scene_.reset();
        TwinBuildTest::TearDown();
    }
    // Both scenes get the same description before either is built, so primitive i is the same
    // triangle in cpu_ and in *scene_.
    template <class Describe>
    void build_both(const Describe& describe) {
        describe(cpu_);
        describe(*scene_);
        cpu_.build();
        scene_->build();
    }

    embree::EmbreeSceneManager cpu_;
    std::unique_ptr<optix::SceneManager> scene_;
};

// Both rows are chosen to balance at 300 K from a start at 290 K. In the box all walls have one
// temperature, so their longwave exchange cancels and 100 = 10 * (T - 290) gives T = 300. The lone
// triangle has h = 0 and balances by radiation only.
TEST_F(OptixCoupledProcesses, BothModulesReachTheClosedForms) {
    const struct {
        const char* name;
        // One pointer per scene type: the same template name initialises both, and the pointer's
        // type selects the instantiation.
        void (*describe_cpu)(embree::EmbreeSceneManager&);
        void (*describe_optix)(optix::SceneManager&);
        SurfaceRequest request;
        float emitted;  // 0: not checked
    } rows[] = {
        // 145.14106 + pi * 100 = sigma * 300^4.
        {"one triangle under the sky", describe_triangle, describe_triangle, SurfaceRequest(1, 145.14106f, 0, 290, 100),
         459.30f},
        // Walls that see only walls: the shortwave leaves by the air alone.
        {"closed black box", describe_inward_box, describe_inward_box, SurfaceRequest(12, 100, 10, 290, 0), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a scene of its own, so the fixture's cpu_ and scene_ are not used here.
        embree::EmbreeSceneManager cpu;
        optix::SceneManager device(*context_);
        device.set_populate_primitive_soa(true);
        row.describe_cpu(cpu);
        row.describe_optix(device);
        cpu.build();
        device.build();
        const backend::EnergyBalanceProcessRequestView view = row.request.view();
        const backend::EnergyBalanceProcessResult results[] = {
            embree::execute_energy_balance_process(cpu, view),
            optix::execute_energy_balance_process(simulator(), device, view)};
        // The order of the results matters further down: index 0 is the processor's, index 1 the
        // device's.
        for (const backend::EnergyBalanceProcessResult& r : results) {
            EXPECT_TRUE(r.converged);
            for (std::size_t i = 0; i < r.temperature.size(); ++i) {
                EXPECT_NEAR(r.temperature[i], 300.0f, 0.01f) << "face " << i;
                if (row.emitted > 0) {
                    // Near 300 K the emission changes by 4 * 459.30 / 300 = 6.1 per kelvin, so
                    // 0.01 here is a tighter bound than the one on temperature: about 0.0016 K.
                    EXPECT_NEAR(r.emitted_longwave[i], row.emitted, 0.01f) << "face " << i;
                }
            }
        }
        // Equal temperatures cannot tell which module ran; the executor's name does.
        EXPECT_EQ(results[1].execution.executor, "optix.cuda.energy_balance_process");
    }
}

// Three layers lit by a slanted sun: the same radiation streams on both
// modules, so every array agrees within 1e-4 of the processor's.
TEST_F(OptixCoupledProcesses, LayersGiveTheProcessorsArrays) {
    // The generic lambda is needed because a template name cannot be passed as a deduced argument;
    // its body is instantiated once per scene type.
    build_both([](auto& s) { describe_layers(s); });
    const test::EnergyBalanceRequestFixture energy(test::kLeaves);
    const test::DynamicPhotosynthesisRequestFixture dynamic;
    // The tolerance is relative for values above 1 and absolute below: 0.03 for a temperature of
    // 300, but 1e-4 for a flux of 0.2, so that values near zero don't demand exact equality. The
    // size assertion returns from this lambda only; the caller goes on to the next array.
    const auto near = [](const std::vector<float>& got, const std::vector<float>& expected, const char* name) {
        ASSERT_EQ(got.size(), expected.size()) << name;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-4f * std::max(1.0f, std::abs(expected[i]))) << name << " " << i;
    };
    const backend::EnergyBalanceProcessResult e_cpu = embree::execute_energy_balance_process(cpu_, energy.view());
    const backend::EnergyBalanceProcessResult e = optix::execute_energy_balance_process(simulator(), *scene_,
                                                                                         energy.view());
    near(e.temperature, e_cpu.temperature, "temperature");
    near(e.absorbed_shortwave, e_cpu.absorbed_shortwave, "absorbed_shortwave");
    near(e.absorbed_longwave, e_cpu.absorbed_longwave, "absorbed_longwave");
    near(e.net_radiation, e_cpu.net_radiation, "net_radiation");
    EXPECT_EQ(e.element_converged, e_cpu.element_converged);
    const backend::DynamicPhotosynthesisProcessResult d_cpu =
        embree::execute_photosynthesis_process_dynamic(cpu_, dynamic.view());
    const backend::DynamicPhotosynthesisProcessResult d =
        optix::execute_photosynthesis_process_dynamic(simulator(), *scene_, dynamic.view());
    near(d.temperature, d_cpu.temperature, "leaf temperature");
    near(d.an, d_cpu.an, "an");
    near(d.absorbed_longwave, d_cpu.absorbed_longwave, "leaf absorbed_longwave");
    EXPECT_EQ(d.element_converged, d_cpu.element_converged);
    EXPECT_EQ(d.execution.executor, "optix.cuda.photosynthesis_process_dynamic");
}

TEST_F(OptixCoupledProcesses, ARadiationStepThrowingOnItsThirdCallLeavesTheSceneAsItWas) {
    build_both([](auto& s) { describe_layers(s); });
    const test::EnergyBalanceRequestFixture energy(test::kLeaves);
    const test::DynamicPhotosynthesisRequestFixture dynamic;
    // The counter is shared through a pointer, so that any copy of the callable adds to the same
    // count the test reads afterwards.
    const auto failing_third = [](std::shared_ptr<int> calls) {
        return [calls](optix::Simulator& sim, optix::SceneManager& s, const requests::EnergyBalanceRequest& r,
                       std::vector<float>& top, std::vector<float>& bottom) {
            // The first two calls run the real radiation, so the process is well under way when
            // the third one fails.
            if (++*calls == 3) throw std::runtime_error("radiation failed");
            sim.run_energy_balance(s, r, top, bottom);
        };
    };
    const std::function<void(const optix::ProcessRadiation&)> processes[] = {
        [&](const optix::ProcessRadiation& radiation) {
            optix::execute_energy_balance_process(simulator(), *scene_, energy.view(), radiation);
        },
        [&](const optix::ProcessRadiation& radiation) {
            optix::execute_photosynthesis_process_dynamic(simulator(), *scene_, dynamic.view(), radiation);
        },
    };
    // Gives the scene set values of its own beforehand, so there is a definite state to come back
    // to.
    scene_->set_primitive_emissivities(std::vector<float>(test::kLeaves, 0.5f));
    scene_->set_primitive_temperatures(std::vector<float>(test::kLeaves, 280.0f));
    for (const auto& process : processes) {
        // This must be a copy: a reference into the scene would change along with it and the
        // comparisons below could not fail. It is taken anew for each process.
        const PrimitiveState before = scene_->primitive_state();
        auto calls = std::make_shared<int>(0);
        EXPECT_THROW(process(failing_third(calls)), std::runtime_error);
        // Exactly three calls: the exception came from the radiation step and not from an earlier
        // error of the same type, and nothing called the step again after it.
        EXPECT_EQ(*calls, 3);
        EXPECT_EQ(scene_->primitive_state().temperatures, before.temperatures);
        EXPECT_EQ(scene_->primitive_state().emissivities, before.emissivities);
        // Equal arrays are not enough. The revision must also be the old one, so a restore that
        // counted as a new change would fail here.
        EXPECT_EQ(scene_->primitive_state().process_state_revision, before.process_state_revision);
    }
}

}  // namespace
