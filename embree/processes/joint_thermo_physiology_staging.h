#pragma once
// The whole joint thermo-physiology solve of one request, without touching
// the scene: radiation stages and element sweeps alternate until
// temperatures, energy balance and physiology agree (or the iteration limit
// is reached), every run ending with an evaluating pass so that the values
// belong together. A converged solve also stages new static-physiology
// turbid states, published into a copy of the scene's state store, which the
// commit installs.

#include <cstdint>

#include "common/process/joint/staged_joint_thermo_physiology.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "embree/turbid/turbid_leaf_rrt_call.h"

namespace tarn::embree {

class EmbreeSceneManager;

using backend::StagedJointThermoPhysiology;

// The next joint state identifier of this process, from 1; a value of 0 or
// all ones is a std::overflow_error.
uint64_t next_joint_state_id();

// Throws the request's std::invalid_argument, std::runtime_error for an
// unbuilt scene, std::invalid_argument when a named turbid domain lacks a
// current radiation state (all before any work), and the errors of the
// radiation stage and of the turbid store. `rrt` traces the leaf radiative
// transfer; tests count its calls.
StagedJointThermoPhysiology stage_joint_thermo_physiology(const EmbreeSceneManager& scene,
                                                          const backend::OwnedJointThermoPhysiologyRequest& request,
                                                          const TurbidLeafRRTCall& rrt = run_scene_leaf_rrt);

}  // namespace tarn::embree
