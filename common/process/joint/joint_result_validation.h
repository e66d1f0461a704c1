#pragma once
// An independent second reading of a staged joint thermo-physiology result
// before it may be committed: the identities the solver must have kept
// (sunlit/shaded mixing, the energy balance, the published thermal sources,
// the staged turbid states) are recomputed from the request and the scene.
// The scene is read through a few values every backend's scene has.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/process/joint/staged_joint_thermo_physiology.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

// What the validation reads of the scene the result is for.
struct JointValidationScene {
    int32_t n_primitives = 0;
    int32_t n_instances = 0;
    const TurbidDomainStorage& turbid_domains;
};

// "native joint result failed pre-commit validation", then ": " and the
// detail when there is one (Python RuntimeError).
class JointResultValidationFailure : public std::runtime_error {
public:
    explicit JointResultValidationFailure(const std::string& detail);
};

// Throws JointResultValidationFailure naming the first broken rule.
void validate_joint_result(const JointValidationScene& scene, const OwnedJointThermoPhysiologyRequest& request,
                           const StagedJointThermoPhysiology& staged);

}  // namespace tarn::backend
