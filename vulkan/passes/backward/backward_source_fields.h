#pragma once
// The resident turbid source fields a backward render reads in the thermal
// and SIF modes (bindings 24 to 29): one field bound as it is, several merged
// into buffers made for the call.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/turbid/turbid_scene_residency.h"
#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/pass_descriptor_set.h"

namespace tarn::vulkan {

class VulkanContext;

struct BackwardSourceFields {
    bool present = false;                      // a field serves the mode
    std::array<BufferBinding, 6> bindings{};   // cells, bounds, bins, front, back, owner map
    std::vector<std::shared_ptr<Buffer>> own;  // the merged buffers, kept for the call
};

// The fields whose source serves `emission_mode` (1 thermal, 2 SIF; none for
// any other mode), their domains taken by ascending identifier. Runtime
// errors for a field without its spectra or owner map, for bands other than
// the scene's, and for an instance two domains own.
BackwardSourceFields bind_backward_source_fields(const VulkanContext& context,
                                                 const backend::TurbidSceneResidency& turbid, int32_t emission_mode,
                                                 uint32_t bands);

// Rebases one field's cell and bound words and owner map onto the cells and
// owners of the fields before it; `owners_of_instance` gathers the merged
// map (-1 where no field owns the instance).
void append_source_field_tables(const std::vector<uint32_t>& cells, const std::vector<uint32_t>& bounds,
                                const std::vector<int32_t>& owner_map, uint32_t cell_base, uint32_t owner_base,
                                std::vector<uint32_t>& merged_cells, std::vector<uint32_t>& merged_bounds,
                                std::vector<int32_t>& owners_of_instance);

}  // namespace tarn::vulkan
