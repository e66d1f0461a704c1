#pragma once
// Installs a staged joint thermo-physiology result in its scene, in two
// phases: everything that can fail on copies, then moves that cannot.

#include "embree/processes/joint_thermo_physiology_staging.h"

namespace tarn::embree {

class EmbreeSceneManager;

// The staged turbid states are installed when the staging published one.
// Throws only before the scene changes.
void commit_joint_thermo_physiology(EmbreeSceneManager& scene, StagedJointThermoPhysiology&& staged);

}  // namespace tarn::embree
