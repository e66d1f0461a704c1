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
    vec4 v;
    float unused;
    const ivec4 read = ivec4(published >= 0 ? published : handles.x, handles.yzw);
    const ivec4 quantities = ivec4(kQuantityTemperature, kQuantityTemperature, kQuantityTemperature, kQuantityEmissivity);
    // The three temperatures are scalars, the emissivity spectral.
    if (!evaluate_fields(read, -1, quantities, 0, 7, 4, c, v, unused)) return no_thermal_closure();
    return thermal_closure(v.x, v.y, v.z, v.w, split);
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
    vec4 faces;
    float unused;
    const ivec4 read = ivec4(process_state_handle(kSlotSifNormalFace), process_state_handle(kSlotSifReverseFace), -1, -1);
    if (!evaluate_fields(read, -1, ivec4(kQuantityFluorescenceSpectrum), 0, 0, 2, c, faces, unused)) return vec2(0.0);
    // Found values are finite; an emission is also not negative.
    if (!(faces.x >= 0.0) || !(faces.y >= 0.0)) return vec2(0.0);
    return vec2(c.is_back_face ? faces.y : faces.x, 1.0);
}
