#pragma once
// A staged joint thermo-physiology result installed in an OptiX scene, all
// or nothing: the device generation preflight, the host scene's commit
// (common/process/joint/joint_thermo_physiology_commit.h, which throws only
// before the scene changes), then the device install, which cannot fail.
// The scene's device state buffers follow its host state at their next read.

#include <cstdint>

#include "common/process/joint/staged_joint_thermo_physiology.h"
#include "optix/kernels/joint/joint_device_solve.h"

namespace tarn::optix {

class SceneManager;

void commit_joint_thermo_physiology_optix(SceneManager& scene, backend::StagedJointThermoPhysiology&& staged,
                                          JointDeviceRun&& device);

}  // namespace tarn::optix
