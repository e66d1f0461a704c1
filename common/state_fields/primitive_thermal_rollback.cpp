/*
 * Copies the thermal state of a scene's primitives before a process changes it and moves the copy
 * back if the process fails. Capture may throw while it allocates; restore does not, so it can run
 * during error handling.
 */
#include "common/state_fields/primitive_thermal_rollback.h"

#include <utility>

namespace tarn {

PrimitiveThermalState capture_primitive_thermal_state(const PrimitiveState& state,
                                                      const ProcessStateFieldAdapter& adapter,
                                                      const std::vector<FieldDescriptor>& descriptors,
                                                      const ProcessStateFieldBindings& bindings) {
    // Copying the adapter duplicates its slots, registry and bindings, so later publications into
    // the live adapter do not reach the snapshot.
    return PrimitiveThermalState{state.temperatures, state.emissivities, state.process_state_revision,
                                 adapter,            descriptors,        bindings};
}

void restore_primitive_thermal_state(PrimitiveThermalState&& from, PrimitiveState& state,
                                     ProcessStateFieldAdapter& adapter, std::vector<FieldDescriptor>& descriptors,
                                     ProcessStateFieldBindings& bindings) noexcept {
    state.temperatures = std::move(from.temperatures);
    state.emissivities = std::move(from.emissivities);
    state.process_state_revision = from.process_state_revision;
    // This leaves the snapshot's adapter without state, so a snapshot can be restored only once.
    adapter = std::move(from.adapter);
    descriptors = std::move(from.descriptors);
    bindings = from.bindings;
}

}  // namespace tarn
