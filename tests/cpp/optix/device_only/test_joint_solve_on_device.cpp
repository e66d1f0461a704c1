// The joint solve of the module's CUDA build on a GPU against the host
// staging under the same fixed radiation: the same iterations and flag,
// temperatures within 1e-3 K and the other values within 1e-4 relative (the
// device's fast arithmetic), skipped where there is no device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "optix/device/cuda_device.h"
#include "tests/cpp/optix/device_only/device_programs_run.h"
#include "tests/cpp/optix/kernels/joint/joint_mesh_fixture.h"

namespace {

using namespace tarn;
using backend::JointThermoPhysiologyState;

TEST(JointSolveOnDevice, FollowsTheHostStaging) {
    const std::string missing = test::cuda_device_unavailable(
        "that the joint solve on the device follows the host staging under the same radiation");
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_EQ(cuda::set_device(0), cuda::kSuccess);

    const backend::OwnedJointThermoPhysiologyRequest r = test::five_element_joint_request();
    test::FixedRadiation radiation;
    const JointThermoPhysiologyState h = radiation.host(r).state;
    const JointThermoPhysiologyState d = radiation.device(r).state;
    EXPECT_EQ(d.iterations, h.iterations);
    EXPECT_EQ(d.converged, h.converged);
    const std::pair<std::vector<float> JointThermoPhysiologyState::*, bool> columns[] = {
        {&JointThermoPhysiologyState::temperature, true},  {&JointThermoPhysiologyState::temperature_sunlit, true},
        {&JointThermoPhysiologyState::temperature_shaded, true}, {&JointThermoPhysiologyState::an, false},
        {&JointThermoPhysiologyState::gs, false},          {&JointThermoPhysiologyState::net_radiation, false},
        {&JointThermoPhysiologyState::latent_heat, false}, {&JointThermoPhysiologyState::absorbed_longwave, false},
    };
    for (const auto& [member, temperature] : columns) {
        ASSERT_EQ((d.*member).size(), (h.*member).size());
        for (std::size_t i = 0; i < (h.*member).size(); ++i) {
            const float expected = (h.*member)[i];
            EXPECT_NEAR((d.*member)[i], expected, temperature ? 1e-3f : 1e-4f * std::fmax(1.0f, std::fabs(expected)))
                << "element " << i;
        }
    }
}

}  // namespace
