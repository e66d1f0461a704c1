#pragma once
// A small mesh request of every solved element kind and the fixed incident
// longwave its radiation passes return: the fixture of the joint device tests.

#include <vector>

#include "tests/cpp/common/process/joint_request_fixture.h"

namespace tarn::test {

inline const std::vector<float> kTop = {330.0f, 345.0f, 360.0f, 300.0f, 310.0f, 340.0f};
inline const std::vector<float> kBottom = {380.0f, 400.0f, 390.0f, 395.0f, 385.0f, 370.0f};
inline const std::vector<float> kAreas = {1.0f, 1.0f, 1.0f, 0.5f, 1.5f, 1.0f};
inline const std::vector<uint32_t> kTerrain = {3, 4};

// A Jmax leaf, a SCOPE-type two-sided leaf with a given resistance, a solved
// surface, a prescribed surface and the solved terrain over primitives 3 and 4.
inline backend::OwnedJointThermoPhysiologyRequest mesh_request() {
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

}  // namespace tarn::test
