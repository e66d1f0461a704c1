#pragma once
// Turns a scene's materials into compiled property rows and the field
// descriptors they point to, the same on every backend. Rebuilt from scratch
// whenever a scene compiles.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/materials/field_records.h"
#include "common/materials/field_resource_registry.h"
#include "common/materials/material_records.h"
#include "common/state_fields/process_state_field_adapter.h"

namespace tarn {

struct CompiledMaterialTables {
    std::vector<MaterialData> materials;  // with compiled_class and property_index written
    std::vector<FieldDescriptor> descriptors;
    std::vector<CompiledOpticalProperty> optical;
    std::vector<CompiledThermalProperty> thermal;
};

// Everything a scene compiles for field evaluation, made on the side and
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

// The materials of a scene as its tables are compiled from them.
struct SceneMaterialInputs {
    const std::vector<MaterialData>& materials;
    const std::vector<EnergyPolicy>& energy_policies;  // one per material
    int32_t num_bands;
    bool thermal_mode;
    const FieldResourceRegistry& field_resources;
    std::size_t spectral_param_count;  // values in the spectral parameter table
    const ProcessStateFieldAdapter& state_fields;
    std::vector<char> materials_in_use;  // one flag per material: a placed mesh or a medium reads it
};

// Materials, then texture bindings, then the published state fields after
// them. Throws std::invalid_argument when a constant of a material in use
// would read past the spectral parameter table (a material that does not fit
// the scene; one nothing reads is never read), and the errors of the texture
// bindings; nothing of the scene is touched either way.
CompiledSceneFields compile_scene_fields(const SceneMaterialInputs& inputs);

// One flag per descriptor of the first `count`: whether the compiled rows
// of a material flagged in `used`, or their texture fallbacks, name it.
std::vector<char> descriptors_of_materials(const std::vector<MaterialData>& materials,
                                           const std::vector<FieldDescriptor>& descriptors,
                                           const std::vector<CompiledOpticalProperty>& optical,
                                           const std::vector<CompiledThermalProperty>& thermal,
                                           const std::vector<char>& used, std::size_t count);

}  // namespace tarn
