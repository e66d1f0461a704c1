/*
 * Wraps the scene in a temporary process backend that lives until the shared validation returns;
 * an exception from the validation passes on to the caller.
 */
#include "embree/processes/joint_result_validation.h"

#include "common/process/joint/joint_thermo_physiology_process.h"
#include "embree/processes/cpu_joint_process_backend.h"

namespace tarn::embree {

void validate_joint_result(const EmbreeSceneManager& scene, const backend::OwnedJointThermoPhysiologyRequest& request,
                           const StagedJointThermoPhysiology& staged) {
    backend::validate_joint_result(CpuJointProcessBackend(scene, nullptr), request, staged);
}

}  // namespace tarn::embree
