#pragma once
// The joint radiation step over this module's scene and its leaf radiative
// transfer (or a test's in its place).

#include "common/process/joint/joint_radiation_stage.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/joint_thermo_physiology_state.h"
#include "embree/turbid/turbid_leaf_rrt_call.h"

namespace tarn::embree {

class EmbreeSceneManager;

struct JointRadiationContext {
    const EmbreeSceneManager& scene;
    const backend::OwnedJointThermoPhysiologyRequest& request;  // validated
    backend::JointThermoPhysiologyState& state;                 // sized for the request
    backend::JointThermalSourcePublication& publication;
    TurbidLeafRRTCall rrt = run_scene_leaf_rrt;  // tests put a recording one in its place
};

// backend::stage_joint_radiation over the context's scene and transport.
void stage_joint_radiation(const JointRadiationContext& context);

using backend::joint_owner_elements;
using backend::joint_turbid_domains;
using backend::joint_turbid_thermal_emission;

}  // namespace tarn::embree
