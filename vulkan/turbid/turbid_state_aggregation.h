#pragma once
// The device reduction of a resident turbid state into per-owner summaries
// (vulkan/shaders/turbid/turbid_state.comp): one invocation per (owner,
// requested field), in double, equal to the processor's aggregation.

#include <cstdint>
#include <string>
#include <vector>

#include "common/turbid/turbid_host_aggregation.h"
#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

// What one invocation writes (std430: 56 bytes).
struct TurbidStateRecord {
    double leaf_area;
    double mean;
    double sunlit_mean;
    double shaded_mean;
    double second_moment;
    double p_sun;
    uint32_t support;
    uint32_t converged;
};
static_assert(sizeof(TurbidStateRecord) == 56);

struct TurbidStatePushConstants {
    uint32_t sample_count;
    uint32_t owner_count;
    uint32_t field_count;
    uint32_t reserved;
};

inline constexpr uint32_t kTurbidStateGroupSize = 128;

PassLayout turbid_state_layout();

// The summaries of the state in `values` and `flags` (the TurbidStateBuffers
// layout) over the owners of `owner_offsets`, in owner order with instance
// and model 0. The pipeline is made on first use from the pinned kernel at
// `shader_path` (read_verified_turbid_spirv); a failure there leaves every
// handle of `pipelines` null. Throws for no fields or no owners (a
// zero-sized Buffer) before any device work.
std::vector<backend::TurbidAggregationGroup> aggregate_turbid_state_vulkan(
    const VulkanContext& context, PassPipelines& pipelines, const std::string& shader_path, const Buffer& values,
    const Buffer& flags, const Buffer& owner_offsets, uint32_t sample_count, uint32_t owner_count,
    const std::vector<backend::TurbidStateField>& fields);

}  // namespace tarn::vulkan
