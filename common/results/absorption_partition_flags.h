#pragma once
// Which primitives a partitioned energy-balance render split their absorbed
// radiation for, as the GPU backends report it: 1 where the primitive's
// material binds a texture to the absorption partition, from the primitives'
// material map (one material index per primitive, in instance order).

#include <cstdint>
#include <vector>

#include "common/materials/field_records.h"

namespace tarn::backend {

std::vector<std::uint8_t> absorption_partition_flags(const std::vector<std::int32_t>& material_of_primitive,
                                                     const std::vector<MaterialTextureBinding>& bindings);

}  // namespace tarn::backend
