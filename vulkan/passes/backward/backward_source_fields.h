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
// any other mode), their domains taken by ascending identifier, and per
// instance below `instance_count` the owner serving it as on the CPU (or the
// fault word its collisions end on). Runtime errors for a field without its
// spectra and for bands other than the scene's.
BackwardSourceFields bind_backward_source_fields(const VulkanContext& context,
                                                 const backend::TurbidSceneResidency& turbid, int32_t emission_mode,
                                                 uint32_t bands, uint64_t instance_count);

// Rebases one field's cell and bound words onto the cells and owners of the
// fields before it.
void append_source_field_tables(const std::vector<uint32_t>& cells, const std::vector<uint32_t>& bounds,
                                uint32_t cell_base, uint32_t owner_base, std::vector<uint32_t>& merged_cells,
                                std::vector<uint32_t>& merged_bounds);

}  // namespace tarn::vulkan
