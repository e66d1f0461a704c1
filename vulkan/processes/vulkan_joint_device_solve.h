#pragma once
// The joint thermo-physiology solve of a request on the device: the request
// uploaded once, the shared outer iteration
// (common/process/joint/joint_coupling_loop.h) over device passes (source
// publication, the leaf transport from every primitive's centroid and over
// the turbid domain's committed samples, both reading the published
// sources, the element sweep and its status reduction, one status record
// read back), one values download at the end and, for a converged run with
// turbid owners, the domain's static-physiology state written on the
// device. The scene's own sources are only read.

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

// Fills the staged state (without identity) and the publication of the last
// radiation pass; a converged run with turbid owners also the domain's
// assembled state and the device buffers holding it. Elements naming
// primitives or instances outside the scene are refused by the host source
// rule, owners of more than one domain, a domain without device samples and
// a current state without device values with std::runtime_error, all before
// any device work; a walk the leaf transport could not follow raises its
// transport fault.
VulkanJointDeviceWork solve_joint_on_vulkan(VulkanSceneManager& scene, const backend::JointRadiationScene& radiation,
                                            const backend::OwnedJointThermoPhysiologyRequest& request,
                                            backend::StagedJointThermoPhysiology& staged);

}  // namespace tarn::vulkan
