/*
 * Flags each primitive whose material has an absorption-partition texture binding, by scanning all
 * bindings for each primitive.
 */
#include "common/results/absorption_partition_flags.h"

#include <cstddef>

namespace tarn::backend {

std::vector<std::uint8_t> absorption_partition_flags(const std::vector<std::int32_t>& material_of_primitive,
                                                     const std::vector<MaterialTextureBinding>& bindings) {
    std::vector<std::uint8_t> flags(material_of_primitive.size(), 0);
    // Flags start at 0 and are only ever raised, so duplicate bindings are harmless and an empty
    // list leaves all zeros.
    for (std::size_t i = 0; i < flags.size(); ++i)
        for (const MaterialTextureBinding& b : bindings)
            if (b.material_id == material_of_primitive[i] && b.quantity == FieldQuantity::AbsorptionPartition)
                flags[i] = 1;
    return flags;
}

}  // namespace tarn::backend
