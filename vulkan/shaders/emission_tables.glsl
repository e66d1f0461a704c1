// What the backward sample reads to emit: the scene's emission mode, the
// per-primitive temperatures, emissivities and pre-assembled fluorescence,
// the thermal rows of the compiled materials (SURFACE_FIELDS), and the
// thermal closure of a material's direct parameters.
//
// Included by backward_surface.glsl where BACKWARD_EMISSION is defined, after
// its parameter block, scene tables and thermal_closure.glsl, before
// backward_closures.glsl.
#include "planck.glsl"

// Per primitive: the temperatures when word 168 is set, then the emissivities
// when bit 4 of word 188 is.
layout(std430, set = 0, binding = 11) readonly buffer PrimitiveThermal { float primitive_thermal[]; };

#ifdef SURFACE_FIELDS
#include "field_emission.glsl"

// Per material property: the temperature, sunlit, shaded and emissivity
// descriptors, then the split flag.
struct ThermalRow {
    ivec4 handles;
    uint split;
    uint reserved0, reserved1, reserved2;
};
layout(std430, set = 0, binding = 32) readonly buffer ThermalProperties { ThermalRow thermal_properties[]; };
// Pre-assembled fluorescence: all normal-face spectra (band-major over the
// primitives), then all reverse-face ones.
layout(std430, set = 0, binding = 12) readonly buffer PrimitiveSif { float primitive_sif[]; };
#endif

const int kEventEmission = 3;
const uint kReflectedLight = 0u;
const uint kThermalEmission = 1u;
const uint kSifEmission = 2u;

uint emission_mode() { return pu(160u); }
uint primitive_count() { return pu(180u); }

// The hit's index in the scene's primitive order, -1 outside it (and for a
// leaf, which has no triangle).
int global_primitive(SurfaceHit hit) {
    if (hit.primitive < 0 || !table_has_entry(hit.instance, instance_primitive_offsets.length())) return -1;
    return table_entry_or_none(int(instance_primitive_offsets[hit.instance]) + hit.primitive, primitive_count());
}

// The thermal closure of a registered material's direct parameters in
// `band`: temperatures from params 2 (and 3 and 4, sunlit and shaded, when
// both are positive), the emissivity from its first spectrum.
ThermalClosure direct_thermal_closure(MaterialInfo m, int band) {
    if (!table_has_entry(band, band_count()) || m.spectral_offset < 0) return no_thermal_closure();
    const bool split = m.params[3] > 0.0 && m.params[4] > 0.0;
    const float t = m.params[2];
    return thermal_closure(t, split ? m.params[3] : t, split ? m.params[4] : t,
                           direct_parameter(m.spectral_offset, 0, band_count(), band), split);
}

#ifdef SURFACE_FIELDS
// The pre-assembled fluorescence of the face hit at primitive `p` in `band`,
// x, and whether there is one, y (bit 3 of word 188: both faces' spectra fit
// the scene's primitives and bands).
vec2 preassembled_fluorescence(SurfaceHit hit, int p, int band) {
    const uint primitives = primitive_count();
    const uint at = primitives * uint(band) + uint(p);
    const uint reverse_at = at + uint(band_count()) * primitives;
    if (!table_has_entry(reverse_at, uint(primitive_sif.length()))) return vec2(0.0);
    const float normal_face = primitive_sif[at], reverse_face = primitive_sif[reverse_at];
    if (!(!isinf(normal_face) && normal_face >= 0.0) || !(!isinf(reverse_face) && reverse_face >= 0.0) || pi(172u) < 0)
        return vec2(0.0);
    return vec2(hit.back_face ? reverse_face : normal_face, 1.0);
}
#endif
