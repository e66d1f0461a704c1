#pragma once
// Turbid sampling with candidates drawn on the device: the shared sampling
// execution driven by a compute shader that the caller names (it is not
// pinned), which ports the processor's candidate kernel bit for bit.

#include <cstdint>
#include <string>
#include <vector>

#include "common/turbid/sampling/turbid_sampling_candidate.h"
#include "common/turbid/sampling/turbid_sampling_debug_result.h"
#include "common/turbid/sampling/turbid_sampling_preparation.h"
#include "common/turbid/turbid_domain_description.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

class VulkanContext;

// The shader's push record, 64 bytes.
struct TurbidSamplingPushConstants {
    uint32_t triangle_count = 0;
    uint32_t stream_key = 0;
    uint32_t leaf_angle_distribution = 0;
    int32_t orientation = 1;  // sign-extended: -1 is FF FF FF FF
    uint32_t first_index = 0;
    uint32_t count = 0;
    uint32_t pad0 = 0, pad1 = 0;
    float bounds_min[3] = {0, 0, 0};
    uint32_t pad2 = 0;
    float bounds_max[3] = {0, 0, 0};
    uint32_t pad3 = 0;
};
static_assert(sizeof(TurbidSamplingPushConstants) == 64, "the sampling push record is 64 bytes");

TurbidSamplingPushConstants turbid_sampling_push_constants(const backend::PreparedTurbidSamplingOwner& owner,
                                                           uint32_t first_index, uint32_t count);

// The generator of the shared execution: one submission per batch, the
// caller's check (Ctrl-C) before each. Vulkan failures throw
// "Vulkan Turbid sampling: <call> failed (<code>)".
class VulkanCandidateLauncher {
public:
    // Reads the shader ("Vulkan Turbid sampling shader is missing: <path>.
    // No fallback was performed." or "... is invalid: <path>. ...") and makes
    // the pipeline, reused by every batch of the call. A path with a NUL
    // byte is refused (std::invalid_argument).
    VulkanCandidateLauncher(const VulkanContext& context, const std::string& shader_path);

    void operator()(const backend::PreparedTurbidSamplingOwner& owner, uint32_t first_index,
                    std::vector<backend::TurbidSamplingCandidate>& candidates) const;

private:
    const VulkanContext& context_;
    PassPipelines pipelines_;
};

// Samples a request with the device's candidates; the identity is
// "vulkan.slang.turbid_sampling".
backend::TurbidSamplingDebugResult debug_turbid_samples_vulkan(const VulkanContext& context,
                                                               const std::string& shader_path,
                                                               const turbid::TurbidSamplingDebugRequest& request);

}  // namespace tarn::vulkan
