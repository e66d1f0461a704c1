#pragma once
// The turbid radiation process on the device: the leaf radiative transfer
// over a committed domain's samples and the radiation assembly, whose state
// and per-owner summaries the shared process driver publishes and commits.

#include <cstdint>

#include "common/turbid/processes/turbid_radiation_state.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/turbid/processes/turbid_radiation_transport.h"
#include "vulkan/passes/turbid_leaf_rrt/turbid_leaf_rrt_pass.h"

namespace tarn::vulkan {

class VulkanSceneManager;

// The transfer's 32-bit seed: the request's seed through the SplitMix64
// finaliser, its two halves XORed.
uint32_t turbid_radiation_seed_word(uint64_t seed);

// The device pass's settings for the shared leaf transport request: the
// seed through turbid_radiation_seed_word; a request without a sun (a
// process's longwave run passes none) as a sun of no irradiance, or, for a
// caller's own request, as given, which the pass refuses.
enum class AbsentSun { dark, as_given };
TurbidLeafRRTGpuRequest turbid_leaf_rrt_gpu_request(const requests::LeafRRTRequest& request,
                                                    AbsentSun absent = AbsentSun::dark);

// The state and the summaries, the request checked by the driver; the scene
// only read. Throws std::runtime_error for a domain without device buffers
// and what the transfer refuses.
backend::TurbidRadiationTrace trace_turbid_radiation_on_device(VulkanSceneManager& scene,
                                                               const backend::TurbidDomainStorage::Resident& resident,
                                                               const backend::OwnedTurbidRadiationRequest& request,
                                                               const backend::TurbidRadiationOwnerTransport& owners);

// The assembly alone, over the transfer's outputs in the radiation
// workspace (slots 7 to 11) for the resident's samples and the request's
// bands.
backend::TurbidRadiationTrace assemble_turbid_radiation_on_device(
    VulkanSceneManager& scene, const backend::TurbidDomainStorage::Resident& resident,
    const backend::OwnedTurbidRadiationRequest& request);

}  // namespace tarn::vulkan
