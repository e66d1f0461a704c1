#pragma once
// A small mesh request of every solved element kind, the fixed incident
// longwave its radiation passes return and the host and device solves over
// it: the fixture of the joint device tests.

#include <vector>

#include "common/process/joint/joint_thermo_physiology_staging.h"
#include "optix/kernels/joint/joint_device_solve.h"
#include "tests/cpp/optix/kernels/turbid/turbid_device_state.h"

#include "tests/cpp/common/process/joint_request_fixture.h"

namespace tarn::test {

inline const std::vector<float> kTop = {330.0f, 345.0f, 360.0f, 300.0f, 310.0f, 340.0f};
inline const std::vector<float> kBottom = {380.0f, 400.0f, 390.0f, 395.0f, 385.0f, 370.0f};
inline const std::vector<float> kAreas = {1.0f, 1.0f, 1.0f, 0.5f, 1.5f, 1.0f};
inline const std::vector<uint32_t> kTerrain = {3, 4};

// A Jmax leaf, a SCOPE-type two-sided leaf with a given resistance, a solved
// surface, a prescribed surface and the solved terrain over primitives 3 and 4.
inline backend::OwnedJointThermoPhysiologyRequest five_element_joint_request() {
    backend::OwnedJointThermoPhysiologyRequest r =
        test::joint_request({test::joint_leaf(1, 0), test::joint_leaf(2, 1),
                             test::joint_surface(3, physiology::kJointMeshPrimitive, 2),
                             test::joint_prescribed(4, physiology::kJointMeshPrimitive, 5),
                             test::joint_surface(5, physiology::kJointTerrain, 0)});
    r.formulation[1] = 0;
    r.jmax25[1] = 0.0f;
    r.sidedness[1] = 2.0f;
    r.aerodynamic_resistance[1] = 50.0f;
    r.ground_heat[4] = 5.0f;
    r.ground_heat_fraction[4] = 0.1f;
    r.damping = 0.7f;
    r.terrain_primitive_indices = kTerrain;
    r.environment_fingerprint = backend::joint_environment_fingerprint(r);
    r.validate();
    return r;
}

// The scene of the fixture: six primitives, `instances` instances without
// sources of their own, fixed longwave.
struct FixedRadiation {
    explicit FixedRadiation(std::size_t instances = 0)
        : scene{kTop.size(),
                instances,
                0,
                domains,
                [] { return std::vector<backend::PrimitiveGeometry>(kTop.size()); },
                [] { return kAreas; },
                [](const requests::LeafRRTRequest&) { return backend::JointIncidentLongwave{kTop, kBottom}; }} {}

    backend::TurbidDomainStorage domains;
    backend::TurbidStateStorage states;
    backend::JointRadiationScene scene;
    uint32_t thermal_allocation_failure = 0;
    cuda::DeviceBuffer<float> top = on_device(kTop), bottom = on_device(kBottom);

    optix::JointDeviceSolve device(const backend::OwnedJointThermoPhysiologyRequest& r) {
        const optix::JointDeviceRadiation radiation = [this](const optix::JointSourceArrays&) {
            return optix::JointIncidentDevice{top.data(), bottom.data(), nullptr, nullptr, nullptr, nullptr};
        };
        return optix::solve_joint_on_device(r, {scene, kAreas, radiation, &thermal_allocation_failure});
    }
    backend::StagedJointThermoPhysiology host(const backend::OwnedJointThermoPhysiologyRequest& r) {
        return backend::stage_joint_thermo_physiology({"Embree", true, states, scene}, r);
    }
};

}  // namespace tarn::test
