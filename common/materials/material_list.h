#pragma once
// A scene's materials and their energy policies, two parallel lists kept the
// same way on every backend.

#include <cstdint>
#include <vector>

#include "common/materials/material_records.h"

namespace tarn {

// Appends {type, surface model, offset, everything else zero, no compiled
// rows} and its policy; returns the new material's id.
int32_t append_material(std::vector<MaterialData>& materials, std::vector<EnergyPolicy>& energy_policies,
                        MaterialType type, int32_t offset, EnergyPolicy energy_policy, uint32_t surface_model_id);

// std::out_of_range "material id <id> is outside [0, <count>)".
MaterialData& material_at(std::vector<MaterialData>& materials, int32_t material_id);

}  // namespace tarn
