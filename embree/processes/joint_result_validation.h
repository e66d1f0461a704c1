#pragma once
// An independent second reading of a staged joint thermo-physiology result
// before it may be committed: the identities the solver must have kept
// (sunlit/shaded mixing, the energy balance, the published thermal sources,
// the staged turbid states) are recomputed from the request and the scene.

#include <stdexcept>
#include <string>

#include "common/process/joint_thermo_physiology_request.h"
#include "embree/processes/joint_thermo_physiology_staging.h"

namespace tarn::embree {

class EmbreeSceneManager;

// "native joint result failed pre-commit validation", then ": " and the
// detail when there is one (Python RuntimeError).
class JointResultValidationFailure : public std::runtime_error {
public:
    explicit JointResultValidationFailure(const std::string& detail);
};

// Throws JointResultValidationFailure naming the first broken rule.
void validate_joint_result(const EmbreeSceneManager& scene, const backend::OwnedJointThermoPhysiologyRequest& request,
                           const StagedJointThermoPhysiology& staged);

}  // namespace tarn::embree
