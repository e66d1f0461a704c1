// The joint solve on the twin with the energy-balance launch as its
// radiation pass, against the host staging whose pass runs the same launch
// over the scene's own thermal sources: a panel over a ground square under
// sky longwave, the same iterations, flag and values bit for bit, and the
// scene's sources untouched by the device run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/materials/registered_surface_ids.h"
#include "common/process/joint/joint_thermo_physiology_staging.h"
#include "optix/emulation/twin_device_api.h"
#include "optix/programs/device_api.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/drivers/joint_energy_balance_radiation.h"
#include "optix/simulator/simulator.h"
#include "tests/cpp/common/process/joint_request_fixture.h"
#include "tests/cpp/embree/scene_test_fixtures.h"
#include "tests/cpp/optix/emulation/twin_build_fixture.h"
#include "tests/cpp/optix/kernels/turbid/turbid_device_state.h"

namespace {

using namespace tarn;
using backend::JointThermoPhysiologyState;

class JointEnergyBalanceRadiationTwin : public test::TwinBuildTest {
protected:
    void SetUp() override {
        TwinBuildTest::SetUp();
        optix::twin::clear_programs();
        optix::device::register_twin_programs();
        scene_ = std::make_unique<optix::SceneManager>(*context_);
        scene_->set_populate_primitive_soa(true);
        scene_->set_num_bands(1);
        scene_->upload_spectral_params({0.5f});
        scene_->add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
        scene_->add_instance(test::add_square_mesh(*scene_, 0.0f, 2.0f, 0), 0, 0, 0, 1);
        scene_->add_instance(test::add_square_mesh(*scene_, 0.0f, 0.5f, 0), 0, 0, 1.0f, 1);
        scene_->build();
    }
    void TearDown() override {
        optix::twin::clear_programs();
        simulator_.reset();
        scene_.reset();
        TwinBuildTest::TearDown();
    }
    std::unique_ptr<optix::SceneManager> scene_;
};

TEST_F(JointEnergyBalanceRadiationTwin, DeviceSolveEqualsTheHostLoopOverTheSameLaunch) {
    // A leaf and a solved surface on the panel's triangles, the terrain over the ground's.
    backend::OwnedJointThermoPhysiologyRequest r = test::joint_request(
        {test::joint_leaf(1, 2), test::joint_surface(2, physiology::kJointMeshPrimitive, 3),
         test::joint_surface(3, physiology::kJointTerrain, 0)});
    r.terrain_primitive_indices = {0, 1};
    r.sky_lw_radiance = 100.0f;
    r.rays_per_element = 8;
    r.max_iterations = 6;
    r.damping = 0.8f;
    r.environment_fingerprint = backend::joint_environment_fingerprint(r);
    r.validate();

    backend::TurbidDomainStorage domains;
    const std::vector<float> areas = scene_->primitive_areas();
    requests::EnergyBalanceRequest pass;
    pass.band_type = requests::kEnergyBalanceLongwave;
    pass.n_samples = r.rays_per_element;
    pass.sky_lw_radiance = r.sky_lw_radiance;
    // The host pass: the published sources set on the scene, then the same launch.
    const backend::JointRadiationScene scene{
        static_cast<std::size_t>(scene_->n_primitives()),
        static_cast<std::size_t>(scene_->num_instances()),
        0,
        domains,
        [&] { return scene_->primitive_geometry(); },
        [&] { return areas; },
        [&](const requests::LeafRRTRequest& q) {
            const auto n = static_cast<std::size_t>(q.n_primitive_values);
            scene_->set_primitive_temperatures({q.primitive_temperatures, q.primitive_temperatures + n});
            scene_->set_primitive_emissivities({q.primitive_emissivities, q.primitive_emissivities + n});
            backend::JointIncidentLongwave lw;
            simulator().run_energy_balance(*scene_, pass, lw.top, lw.bottom);
            return lw;
        }};

    const optix::JointDeviceSolve device =
        optix::solve_joint_on_device(r, {scene, areas, optix::joint_energy_balance_radiation(simulator(), *scene_, r)});
    EXPECT_TRUE(scene_->primitive_state().temperatures.empty()) << "the device run set the scene's sources";
    EXPECT_EQ(device.run.transport_traces, device.run.scalar_downloads);

    backend::TurbidStateStorage states;
    const backend::StagedJointThermoPhysiology host =
        backend::stage_joint_thermo_physiology({"Embree", true, states, scene}, r);
    const JointThermoPhysiologyState &h = host.state, &d = device.state;
    EXPECT_EQ(d.iterations, h.iterations);
    EXPECT_EQ(d.converged, h.converged);
    const std::pair<const char*, std::vector<float> JointThermoPhysiologyState::*> columns[] = {
        {"absorbed_longwave", &JointThermoPhysiologyState::absorbed_longwave},
        {"temperature", &JointThermoPhysiologyState::temperature},
        {"temperature_sunlit", &JointThermoPhysiologyState::temperature_sunlit},
        {"an", &JointThermoPhysiologyState::an},
        {"latent_heat", &JointThermoPhysiologyState::latent_heat},
        {"primitive_temperature", &JointThermoPhysiologyState::primitive_temperature},
        {"temperature_change_history", &JointThermoPhysiologyState::temperature_change_history},
    };
    for (const auto& [name, member] : columns) {
        ASSERT_EQ((d.*member).size(), (h.*member).size()) << name;
        for (std::size_t i = 0; i < (h.*member).size(); ++i)
            EXPECT_TRUE(test::same_bits((d.*member)[i], (h.*member)[i]))
                << name << "[" << i << "]: " << (d.*member)[i] << " vs " << (h.*member)[i];
    }
    // The panel's underside sees the ground: the longwave is not the sky's alone.
    EXPECT_GT(d.absorbed_longwave[0], 0.0f);
}

}  // namespace
