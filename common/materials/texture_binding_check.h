#pragma once
// The check of a texture binding as the host asks for it, the same on every
// backend: ids, quantity, fallback kind and the explicit fallback's range.

#include <cstddef>
#include <cstdint>

#include "common/materials/field_records.h"

namespace tarn {

// The binding record, or std::invalid_argument naming the first fault. Only
// the sign of the material id is checked here: compilation refuses a material
// beyond the table, which may still grow.
MaterialTextureBinding checked_texture_binding(int32_t material_id, int32_t quantity, int32_t resource_id,
                                               int32_t fallback_kind, float fallback_value,
                                               std::size_t texture_count);

}  // namespace tarn
