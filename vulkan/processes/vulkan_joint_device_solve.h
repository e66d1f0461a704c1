#pragma once
// The joint thermo-physiology solve of a mesh and terrain request on the
// device: the request uploaded once, the shared outer iteration
// (common/process/joint/joint_coupling_loop.h) over device passes (source
// publication, the leaf transport from every primitive's centroid over the
// published sources, the element sweep and its status reduction, one status
// record read back), and one values download at the end. The scene's own
// sources are only read.

#include <cstdint>

#include "common/process/joint/joint_radiation_stage.h"
#include "common/process/joint/staged_joint_thermo_physiology.h"
#include "common/process/joint_thermo_physiology_request.h"

namespace tarn::vulkan {

class VulkanSceneManager;

// The device work of one solve.
struct VulkanJointDeviceWork {
    uint64_t iteration_dispatches = 0;  // solving sweeps
    uint64_t scalar_downloads = 0;      // status records read back
};

// Whether the request runs on the device: turbid owner elements stage on the host.
bool joint_runs_on_device(const backend::OwnedJointThermoPhysiologyRequest& request);

// Fills the staged state (without identity) and the publication of the last
// radiation pass. Elements naming primitives or instances outside the scene
// are refused by the host source rule before any device work.
VulkanJointDeviceWork solve_joint_on_vulkan(VulkanSceneManager& scene, const backend::JointRadiationScene& radiation,
                                            const backend::OwnedJointThermoPhysiologyRequest& request,
                                            backend::StagedJointThermoPhysiology& staged);

}  // namespace tarn::vulkan
