#pragma once
// Prescribed corruptions of a staged joint result, one per validation rule,
// so that tests prove the pre-commit validation catches what it claims.

#include <cstdint>

#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/joint/staged_joint_thermo_physiology.h"

namespace tarn::backend {

inline constexpr uint8_t kJointValidationFaultCount = 29;

// Applies fault k (0 to 28). A fault that has nothing to corrupt, and k
// past the last fault, is a std::runtime_error.
void inject_joint_validation_fault(StagedJointThermoPhysiology& staged,
                                   const backend::OwnedJointThermoPhysiologyRequest& request, uint8_t k);

}  // namespace tarn::backend
