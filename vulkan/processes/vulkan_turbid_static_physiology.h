#pragma once
// The turbid static physiology on the device: the leaf solves of every
// sample of a committed domain from its radiation state's device values,
// written into the shared assembly, which the shared process driver checks,
// publishes and commits.

#include <cstdint>
#include <vector>

#include "common/turbid/processes/turbid_static_physiology_state.h"

namespace tarn::vulkan {

class Buffer;
class VulkanSceneManager;

// Fills `assembly.candidate`'s branches and convergence from one pass over
// the samples; `radiation_values` holds the radiation state in the resident
// layout. Throws std::runtime_error for a domain without its owner table, a
// leaf that did not converge and a formulation the pass did not apply as
// asked; the scene's pipeline and workspace are the only things changed.
void solve_turbid_static_physiology_on_device(VulkanSceneManager& scene, const Buffer& radiation_values,
                                              backend::TurbidStaticPhysiologyAssembly& assembly);

// That the formulation words the pass reported are the owners': each 0 or 1
// and the owner's byte; std::runtime_error otherwise.
void check_turbid_physiology_formulations(const std::vector<uint32_t>& words,
                                          const backend::TurbidStaticPhysiologyRequestView& view);

}  // namespace tarn::vulkan
