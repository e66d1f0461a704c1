// The emission closures of surfaces whose fields are not all constants, read
// through surface_fields.glsl as the processor's evaluate_thermal_closure and
// evaluate_fluorescence_closure read them: the temperatures of a compiled
// thermal property (a published process temperature first) with its
// emissivity, and the fluorescence published in the process state slots.
//
// Needs surface_fields.glsl and thermal_closure.glsl before it.

const int kQuantityEmissivity = 4;
const int kQuantityAbsorptionPartition = 6;
const int kQuantityFluorescenceYield = 7;
const int kQuantityFluorescenceSpectrum = 8;
const int kSlotTemperature = 0;
const int kSlotAbsorptionPartition = 2;
const int kSlotFluorescenceYield = 3;
const int kSlotSifNormalFace = 4;
const int kSlotSifReverseFace = 5;

// `handles`: the row's temperature, sunlit, shaded and emissivity descriptors.
ThermalClosure field_thermal_closure(ivec4 handles, bool split, FieldContext c) {
    const int published = process_state_handle(kSlotTemperature);
    const FieldValue t = evaluate_temperature_field(published >= 0 ? published : handles.x, c);
    const FieldValue sunlit = evaluate_temperature_field(handles.y, c);
    const FieldValue shaded = evaluate_temperature_field(handles.z, c);
    const FieldValue e = evaluate_spectral_field(handles.w, c, kQuantityEmissivity);
    if (!t.found || !sunlit.found || !shaded.found || !e.found) return no_thermal_closure();
    return thermal_closure(t.value, sunlit.value, shaded.value, e.value, split);
}

// The slot's descriptor exists with this value type and quantity.
bool slot_binds(int slot, int value_type, int quantity) {
    const int handle = process_state_handle(slot);
    return field_handle_valid(handle) && field_descriptors[handle].spectral == value_type &&
           field_descriptors[handle].quantity == quantity;
}

// The fluorescence of the face hit, x, and whether there is one, y. Without
// a matrix set there is none; spectra that did not come assembled need the
// absorption partition and the fluorescence yield published beside them.
vec2 field_fluorescence(int matrix_set_id, bool preassembled, FieldContext c) {
    if (matrix_set_id < 0) return vec2(0.0);
    if (!preassembled &&
        (!slot_binds(kSlotAbsorptionPartition, kFieldSpectral, kQuantityAbsorptionPartition) ||
         !slot_binds(kSlotFluorescenceYield, kFieldScalar, kQuantityFluorescenceYield)))
        return vec2(0.0);
    const FieldValue normal_face =
        evaluate_spectral_field(process_state_handle(kSlotSifNormalFace), c, kQuantityFluorescenceSpectrum);
    const FieldValue reverse_face =
        evaluate_spectral_field(process_state_handle(kSlotSifReverseFace), c, kQuantityFluorescenceSpectrum);
    // Found values are finite; an emission is also not negative.
    if (!normal_face.found || !reverse_face.found || !(normal_face.value >= 0.0) || !(reverse_face.value >= 0.0))
        return vec2(0.0);
    return vec2(c.is_back_face ? reverse_face.value : normal_face.value, 1.0);
}
