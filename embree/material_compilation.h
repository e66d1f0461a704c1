#pragma once
// Turns a scene's materials into compiled property rows and the field
// descriptors they point to. Rebuilt from scratch at every build.

#include <cstdint>
#include <vector>

#include "common/materials/field_records.h"
#include "common/materials/material_records.h"
#include "common/state_fields/process_state_field_adapter.h"

namespace tarn::embree {

struct CompiledMaterialTables {
    std::vector<MaterialData> materials;  // with compiled_class and property_index written
    std::vector<FieldDescriptor> descriptors;
    std::vector<CompiledOpticalProperty> optical;
    std::vector<CompiledThermalProperty> thermal;
};

// Everything a build compiles for field evaluation, made on the side and
// installed into the scene only when complete.
struct CompiledSceneFields {
    CompiledMaterialTables tables;
    uint64_t descriptor_base = 0;  // process-state descriptors start here
    ProcessStateFieldAdapter adapter;
    ProcessStateFieldBindings bindings{};
};

// Compiles every material in identifier order; property_index = identifier.
CompiledMaterialTables compile_materials(const std::vector<MaterialData>& materials,
                                         const std::vector<EnergyPolicy>& energy_policies, int32_t num_bands,
                                         bool thermal_mode);

}  // namespace tarn::embree
