/*
 * Keeps materials and their energy policies in step, so that a material's id is its index in both
 * lists.
 */
#include "common/materials/material_list.h"

#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"

namespace tarn {

int32_t append_material(std::vector<MaterialData>& materials, std::vector<EnergyPolicy>& energy_policies,
                        MaterialType type, int32_t offset, EnergyPolicy energy_policy, uint32_t surface_model_id) {
    MaterialData m;
    m.type = type;
    m.surface_model_id = surface_model_id;
    m.spectral_offset = offset;
    // Both lists grow together or not at all.
    energy_policies.reserve(energy_policies.size() + 1);
    materials.reserve(materials.size() + 1);
    // Both reservations are done, so neither append has to allocate; a failed allocation throws
    // earlier, with both lists unchanged.
    materials.push_back(m);
    energy_policies.push_back(energy_policy);
    return static_cast<int32_t>(materials.size() - 1);
}

MaterialData& material_at(std::vector<MaterialData>& materials, int32_t material_id) {
    if (!table_has_entry(material_id, materials.size()))
        throw std::out_of_range("material id " + std::to_string(material_id) + " is outside [0, " +
                                std::to_string(materials.size()) + ")");
    // The reference points into the vector and is lost when a later append_material reallocates
    // it.
    return materials[static_cast<std::size_t>(material_id)];
}

}  // namespace tarn
