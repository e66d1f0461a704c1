#pragma once
// The joint thermo-physiology solve over this module's scene and its leaf
// radiative transfer; the scene is not changed.

#include "common/process/joint/joint_thermo_physiology_staging.h"
#include "common/process/joint/staged_joint_thermo_physiology.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "embree/turbid/turbid_leaf_rrt_call.h"

namespace tarn::embree {

class EmbreeSceneManager;

using backend::next_joint_state_id;
using backend::StagedJointThermoPhysiology;

// backend::stage_joint_thermo_physiology over `scene`. `rrt` traces the leaf
// radiative transfer; tests count its calls.
StagedJointThermoPhysiology stage_joint_thermo_physiology(const EmbreeSceneManager& scene,
                                                          const backend::OwnedJointThermoPhysiologyRequest& request,
                                                          const TurbidLeafRRTCall& rrt = run_scene_leaf_rrt);

}  // namespace tarn::embree
