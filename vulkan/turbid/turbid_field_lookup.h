#pragma once
// Lookups of a resident turbid field on the device (vulkan/shaders/turbid/
// turbid_field_lookup.comp, pinned): every row of one call in one
// submission, one dispatch per row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

struct TurbidFieldLookupPushConstants {
    float position[3];
    uint32_t row;
    float direction[3];
    uint32_t reserved;
    uint32_t owner_count;
    uint32_t cell_count;
    uint32_t kind;
    uint32_t owner;
};
static_assert(sizeof(TurbidFieldLookupPushConstants) == 48);

struct TurbidFieldLookupRow {
    std::array<float, 3> position;
    std::array<float, 3> direction;
    uint32_t owner;
};

struct TurbidFieldLookupAnswer {
    float value;
    uint32_t matched_depth;
    uint32_t fallback_depth;
    uint32_t found;  // 0: no populated spatial and orientation ancestor
};

// Rows recorded into one submission: a call of more rows submits them in
// turns, so that its caller is checked well within a second.
inline constexpr std::size_t kTurbidFieldLookupRowsPerSubmission = 8192;

PassLayout turbid_field_lookup_layout();

// One answer per row, in row order. The pipeline is made on first use from
// the pinned kernel at `shader_path`; a failure there leaves every handle of
// `pipelines` null. No device work for no rows.
std::vector<TurbidFieldLookupAnswer> lookup_turbid_field_vulkan(
    const VulkanContext& context, PassPipelines& pipelines, const std::string& shader_path, const Buffer& cells,
    const Buffer& owner_bounds, const Buffer& bins, uint32_t owner_count, uint32_t cell_count, uint32_t kind,
    const std::vector<TurbidFieldLookupRow>& rows);

}  // namespace tarn::vulkan
