/*
 * Puts the steps that can throw ahead of the device install: preflight looks at the device values
 * while they are still unmoved, and its generation is recorded after the host commit has returned.
 */
#include "optix/scene/joint_thermo_physiology_commit.h"

#include <utility>

#include "common/process/joint/joint_thermo_physiology_commit.h"
#include "optix/scene/scene_manager.h"

namespace tarn::optix {

void commit_joint_thermo_physiology_optix(SceneManager& scene, backend::StagedJointThermoPhysiology&& staged,
                                          JointDeviceRun&& device) {
    JointDeviceResidency& joint = scene.joint_device();
    const uint64_t generation = joint.preflight(device.values);
    backend::commit_joint_thermo_physiology(scene, std::move(staged));
    joint.install(std::move(device.values), generation, device.transport_traces, device.iteration_dispatches,
                  device.scalar_downloads);
}

}  // namespace tarn::optix
