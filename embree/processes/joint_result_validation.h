#pragma once
// The pre-commit validation of a staged joint thermo-physiology result over
// this module's scene.

#include "common/process/joint/joint_result_validation.h"
#include "embree/processes/joint_thermo_physiology_staging.h"

namespace tarn::embree {

class EmbreeSceneManager;

using backend::JointResultValidationFailure;

// Throws JointResultValidationFailure naming the first broken rule.
void validate_joint_result(const EmbreeSceneManager& scene, const backend::OwnedJointThermoPhysiologyRequest& request,
                           const StagedJointThermoPhysiology& staged);

}  // namespace tarn::embree
