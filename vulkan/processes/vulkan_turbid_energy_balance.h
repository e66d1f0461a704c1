#pragma once
// The turbid energy balance's passes on the device, plugged into the shared
// coupling control: the passes over a committed domain's samples kept on the
// device, and the longwave transport from host arrays.

#include <memory>

#include "common/requests/leaf_rrt_request.h"
#include "common/results/turbid_leaf_rrt_result.h"
#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "common/turbid/processes/turbid_process_backend.h"

namespace tarn::vulkan {

class VulkanSceneManager;

// The leaf transport of `request` (the control checked it); the field-program
// contract is the process's, not the transport's own.
backend::TurbidLeafRRTResult trace_turbid_leaf_rrt_on_device(VulkanSceneManager& scene,
                                                             const requests::LeafRRTRequest& request);

// The coupling's passes with its samples uploaded once and kept on the device
// until finish(): the owners' emission, the longwave transport over the
// committed domain's samples and the element kernels run there, and each
// solving pass reads back its residual and flag alone. Throws
// std::runtime_error for a domain without its device buffers.
std::unique_ptr<backend::TurbidCouplingPasses> start_turbid_coupling_on_device(
    VulkanSceneManager& scene, backend::TurbidEnergyBalanceCoupling& coupling);

}  // namespace tarn::vulkan
