/*
 * Runs the shared joint solve on a temporary backend made from the const scene and the given leaf
 * transport, and returns the outcome as a staged value for a separate commit.
 */
#include "embree/processes/joint_thermo_physiology_staging.h"

#include "common/process/joint/joint_thermo_physiology_process.h"
#include "embree/processes/cpu_joint_process_backend.h"

namespace tarn::embree {

StagedJointThermoPhysiology stage_joint_thermo_physiology(const EmbreeSceneManager& scene,
                                                          const backend::OwnedJointThermoPhysiologyRequest& request,
                                                          const TurbidLeafRRTCall& rrt) {
    return backend::stage_joint_thermo_physiology(CpuJointProcessBackend(scene, nullptr, rrt), request);
}

}  // namespace tarn::embree
