#pragma once
// Installs a staged joint thermo-physiology result in its scene, in two
// phases: everything that can fail on copies, then moves that cannot.

#include "common/process/joint/staged_joint_thermo_physiology.h"
#include "common/scene/host_scene.h"

namespace tarn::backend {

// The staged turbid states are installed when the staging published one.
// Throws only before the scene changes.
void commit_joint_thermo_physiology(HostScene& scene, StagedJointThermoPhysiology&& staged);

}  // namespace tarn::backend
