#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../joint_request_fixture.h"
#include "common/process/joint/joint_element_sweep.h"

namespace {

using namespace tarn;
using backend::JointPhysiologyMemory;
using backend::JointSweepStatus;
using backend::JointThermoPhysiologyState;
using backend::OwnedJointThermoPhysiologyRequest;

// A request, its state as a solve starts it and the leaf memory.
struct Sweep {
    OwnedJointThermoPhysiologyRequest request;
    JointThermoPhysiologyState state;
    JointPhysiologyMemory memory;

    explicit Sweep(OwnedJointThermoPhysiologyRequest r)
        : request(std::move(r)), state(backend::initial_joint_state(request)), memory(request.element_count) {}

    JointSweepStatus pass(bool solve) { return backend::solve_joint_elements({request, state, memory}, solve); }
};

// Surfaces whose budget is linear in their temperature: no emission, no
// latent heat, sensible heat 10 W m-2 K-1, both branches starting at the air
// temperature of 290 K; each balances shortwave / 10 K above the air.
OwnedJointThermoPhysiologyRequest linear_surfaces(const std::vector<float>& shortwave) {
    std::vector<physiology::JointElementDescriptor> elements;
    for (std::size_t i = 0; i < shortwave.size(); ++i)
        elements.push_back(test::joint_surface(5 + i, physiology::kJointMeshPrimitive, static_cast<uint32_t>(i)));
    OwnedJointThermoPhysiologyRequest r = test::joint_request(elements);
    r.air_temperature = 290.0f;
    for (std::size_t i = 0; i < shortwave.size(); ++i) {
        r.emissivity[i] = 0.0f;
        r.sensible_derivative[i] = 10.0f;
        r.latent_coefficient[i] = 0.0f;
        r.initial_temperature_sunlit[i] = r.initial_temperature_shaded[i] = 290.0f;
        r.absorbed_shortwave_sunlit[i] = r.absorbed_shortwave_shaded[i] = shortwave[i];
    }
    return r;
}

TEST(JointElementSweep, PrescribedElementsKeepTheirStateAndDoNotCount) {
    Sweep s(test::joint_request({test::joint_prescribed(7, physiology::kJointMeshPrimitive, 0),
                                 test::joint_prescribed(9, physiology::kJointTerrain, 0)}));
    const JointThermoPhysiologyState before = s.state;
    const JointSweepStatus status = s.pass(true);
    EXPECT_EQ(s.state.formulation_codes, (std::vector<uint8_t>{255, 255}));
    EXPECT_EQ(s.state.temperature_sunlit, before.temperature_sunlit);
    EXPECT_EQ(s.state.temperature_shaded, before.temperature_shaded);
    EXPECT_EQ(s.state.net_radiation, before.net_radiation);
    EXPECT_EQ(s.state.emitted_longwave, before.emitted_longwave);
    EXPECT_EQ(status.converged, 1);
    EXPECT_EQ(status.max_temperature_change, 0.0f);
    EXPECT_EQ(status.worst_temperature_element, 0u);
    EXPECT_EQ(status.worst_energy_element, 0u);
    EXPECT_EQ(status.worst_physiology_element, 0u);
}

// Nothing couples the surface to its temperature: the Newton step is 0 and
// the branch converges where it started.
TEST(JointElementSweep, UncoupledSurfaceConvergesWhereItStarts) {
    Sweep s(test::joint_request({test::joint_surface(4, physiology::kJointMeshPrimitive, 0)}));
    OwnedJointThermoPhysiologyRequest& r = s.request;
    r.emissivity[0] = r.sensible_derivative[0] = r.latent_coefficient[0] = r.ground_heat_fraction[0] = 0.0f;
    const JointSweepStatus status = s.pass(true);
    EXPECT_EQ(status.converged, 1);
    EXPECT_EQ(status.max_temperature_change, 0.0f);
    EXPECT_EQ(s.state.temperature_sunlit[0], 297.0f);
    EXPECT_EQ(s.state.temperature_shaded[0], 293.0f);
}

// Half of the way to a balance 10 K above: the branch moves 5 K, its fluxes
// are those of the balance; an evaluating pass keeps the temperature.
TEST(JointElementSweep, DampedMoveReportsTheFluxesOfTheBalance) {
    OwnedJointThermoPhysiologyRequest r = linear_surfaces({100.0f});
    r.damping = 0.5f;
    Sweep s(std::move(r));
    JointSweepStatus status = s.pass(true);
    EXPECT_EQ(status.converged, 1);
    EXPECT_FLOAT_EQ(status.max_temperature_change, 5.0f);
    EXPECT_LT(status.max_energy_residual, 1e-3f);
    EXPECT_FLOAT_EQ(s.state.temperature_sunlit[0], 295.0f);
    EXPECT_FLOAT_EQ(s.state.temperature[0], 295.0f);
    EXPECT_NEAR(s.state.sensible_heat_sunlit[0], 100.0f, 1e-3f);
    EXPECT_NEAR(s.state.net_radiation[0], 100.0f, 1e-3f);

    status = s.pass(false);
    EXPECT_EQ(status.max_temperature_change, 0.0f);
    EXPECT_FLOAT_EQ(s.state.temperature_shaded[0], 295.0f);
    EXPECT_NEAR(s.state.sensible_heat_shaded[0], 50.0f, 1e-3f);
    EXPECT_NEAR(status.max_energy_residual, 50.0f, 1e-3f);
}

// Equal maxima name the later element, a larger one its own element.
TEST(JointElementSweep, StatusNamesTheLaterElementOfEqualMaxima) {
    Sweep equal(linear_surfaces({100.0f, 100.0f}));
    JointSweepStatus status = equal.pass(true);
    EXPECT_FLOAT_EQ(status.max_temperature_change, 10.0f);
    EXPECT_EQ(status.worst_temperature_element, 6u);
    EXPECT_EQ(status.worst_energy_element, 6u);
    EXPECT_EQ(status.worst_physiology_element, 6u);

    Sweep larger(linear_surfaces({150.0f, 100.0f}));
    status = larger.pass(true);
    EXPECT_FLOAT_EQ(status.max_temperature_change, 15.0f);
    EXPECT_EQ(status.worst_temperature_element, 5u);
}

// A NaN measure neither raises a maximum nor names its element.
TEST(JointElementSweep, NanMeasuresAreLeftOutOfTheMaxima) {
    Sweep s(linear_surfaces({100.0f, 50.0f}));
    s.state.absorbed_longwave[1] = std::numeric_limits<float>::quiet_NaN();
    const JointSweepStatus status = s.pass(false);
    EXPECT_TRUE(std::isnan(s.state.net_radiation[1]));
    EXPECT_NEAR(status.max_energy_residual, 100.0f, 1e-3f);
    EXPECT_EQ(status.worst_energy_element, 5u);
}

// A balance beyond 350 K leaves the branch on the bound, not converged.
TEST(JointElementSweep, SurfaceBalanceBeyondTheRangeEndsOnTheBoundUnconverged) {
    Sweep s(linear_surfaces({1000.0f}));  // balances at 390 K
    const JointSweepStatus status = s.pass(true);
    EXPECT_EQ(s.state.temperature_sunlit[0], 350.0f);
    EXPECT_EQ(status.converged, 0);
    EXPECT_NEAR(status.max_energy_residual, 400.0f, 1e-2f);
}

// A Farquhar leaf: its formulation code, the sunlit-fraction mixtures, the
// emission that closes its radiation budget, and a physiology change of 1
// against the empty memory, then 0 at unchanged temperatures.
TEST(JointElementSweep, FarquharLeafMixesItsBranchesAndRemembersItsPhysiology) {
    Sweep s(test::joint_request({test::joint_leaf(3, 0)}));
    s.state.absorbed_longwave[0] = 330.0f;
    JointSweepStatus status = s.pass(true);
    const JointThermoPhysiologyState& st = s.state;
    EXPECT_EQ(st.formulation_codes[0], 1);
    EXPECT_EQ(status.converged, 1);
    EXPECT_EQ(status.max_physiology_change, 1.0f);
    EXPECT_EQ(status.worst_physiology_element, 3u);
    const float f = 0.6f;
    EXPECT_FLOAT_EQ(st.an[0], f * st.an_sunlit[0] + (1 - f) * st.an_shaded[0]);
    EXPECT_FLOAT_EQ(st.temperature[0], f * st.temperature_sunlit[0] + (1 - f) * st.temperature_shaded[0]);
    EXPECT_GT(st.an_sunlit[0], st.an_shaded[0]);
    EXPECT_FLOAT_EQ(st.net_radiation[0], st.absorbed_shortwave[0] + 330.0f - st.emitted_longwave[0]);
    EXPECT_FLOAT_EQ(st.absorbed_shortwave[0], f * 450.0f + (1 - f) * 45.0f);
    EXPECT_LT(status.max_energy_residual, 1.0f);

    status = s.pass(false);
    EXPECT_EQ(status.max_physiology_change, 0.0f);
    EXPECT_EQ(status.max_temperature_change, 0.0f);
}

}  // namespace
