#pragma once
// The thermal state of a scene's primitives as a process changes it: their
// temperatures and emissivities and the published temperature field (the
// process state-field adapter, the state revision, and the descriptor table
// and bindings built from it). A process takes one before its first change
// and puts it back if it fails, so a failed process leaves the scene as it
// was. Every backend keeps these in the same shared types; the scene's
// snapshot is in common/scene.

#include <cstdint>
#include <vector>

#include "common/materials/field_records.h"
#include "common/state_fields/primitive_state.h"
#include "common/state_fields/process_state_field_adapter.h"

namespace tarn {

struct PrimitiveThermalState {
    std::vector<float> temperatures;
    std::vector<float> emissivities;
    uint64_t process_state_revision = 0;
    ProcessStateFieldAdapter adapter;
    std::vector<FieldDescriptor> descriptors;
    ProcessStateFieldBindings bindings{};
};

PrimitiveThermalState capture_primitive_thermal_state(const PrimitiveState& state,
                                                      const ProcessStateFieldAdapter& adapter,
                                                      const std::vector<FieldDescriptor>& descriptors,
                                                      const ProcessStateFieldBindings& bindings);
void restore_primitive_thermal_state(PrimitiveThermalState&& from, PrimitiveState& state,
                                     ProcessStateFieldAdapter& adapter, std::vector<FieldDescriptor>& descriptors,
                                     ProcessStateFieldBindings& bindings) noexcept;

}  // namespace tarn
