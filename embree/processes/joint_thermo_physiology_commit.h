#pragma once
// The joint commit over this module's scene: the host scene's
// (common/process/joint/joint_thermo_physiology_commit.h).

#include "common/process/joint/joint_thermo_physiology_commit.h"
#include "embree/processes/joint_thermo_physiology_staging.h"

namespace tarn::embree {

using backend::commit_joint_thermo_physiology;

}  // namespace tarn::embree
