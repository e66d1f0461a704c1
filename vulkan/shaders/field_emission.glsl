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

// The fields of a thermal row, `handles` its temperature, sunlit, shaded
// and emissivity descriptors: a published process temperature first; the
// three temperatures scalar, the emissivity spectral.
FieldReads thermal_field_reads(ivec4 handles) {
    const int published = process_state_handle(kSlotTemperature);
    return FieldReads(ivec4(published >= 0 ? published : handles.x, handles.yzw), -1,
                      ivec4(kQuantityTemperature, kQuantityTemperature, kQuantityTemperature, kQuantityEmissivity), 0,
                      7, 4);
}

ThermalClosure field_thermal_closure(ivec4 handles, bool split, FieldContext c) {
    vec4 v;
    float unused;
    if (!read_fields(thermal_field_reads(handles), c, v, unused)) return no_thermal_closure();
    return thermal_closure(v.x, v.y, v.z, v.w, split);
}

// The slot's descriptor exists with this value type and quantity.
bool slot_binds(int slot, int value_type, int quantity) {
    const int handle = process_state_handle(slot);
    return field_handle_valid(handle) && field_descriptors[handle].spectral == value_type &&
           field_descriptors[handle].quantity == quantity;
}

// Without a matrix set there is no fluorescence; spectra that did not come
// assembled need the absorption partition and the fluorescence yield
// published beside them.
bool fluorescence_published(int matrix_set_id, bool preassembled) {
    if (matrix_set_id < 0) return false;
    return preassembled || (slot_binds(kSlotAbsorptionPartition, kFieldSpectral, kQuantityAbsorptionPartition) &&
                            slot_binds(kSlotFluorescenceYield, kFieldScalar, kQuantityFluorescenceYield));
}

// The spectra of both faces in the process state slots.
FieldReads fluorescence_field_reads() {
    return FieldReads(ivec4(process_state_handle(kSlotSifNormalFace), process_state_handle(kSlotSifReverseFace), -1, -1),
                      -1, ivec4(kQuantityFluorescenceSpectrum), 0, 0, 2);
}

// The fluorescence of the face seen, x, and whether there is one, y, from
// both faces' values: found values are finite; an emission is also not
// negative.
vec2 fluorescence_of_values(vec2 faces, bool back_face) {
    if (!(faces.x >= 0.0) || !(faces.y >= 0.0)) return vec2(0.0);
    return vec2(back_face ? faces.y : faces.x, 1.0);
}

vec2 field_fluorescence(int matrix_set_id, bool preassembled, FieldContext c) {
    if (!fluorescence_published(matrix_set_id, preassembled)) return vec2(0.0);
    vec4 faces;
    float unused;
    if (!read_fields(fluorescence_field_reads(), c, faces, unused)) return vec2(0.0);
    return fluorescence_of_values(faces.xy, c.is_back_face);
}
