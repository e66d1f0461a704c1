// What surfaces emit in the backward sample, rule for rule as the host
// renderer adds it. Thermal mode (1): at every hit the Planck radiance of the
// hit's temperature times its emissivity, and paths go on by the reflectance
// 1 - emissivity; no sun is added and the sky is the only environment.
// SIF-only mode (2): neither sun nor sky adds anything; surfaces emit the
// fluorescence a process published (pre-assembled per primitive, or through
// the process state slots), which only scenes with state fields have: the
// constant shaders add none.
//
// The closures read the material's direct parameters where
// reads_direct_parameters says so, else (SURFACE_FIELDS) the fields of its
// compiled thermal row and the process state slots, field_emission.glsl.
//
// Included by backward_surface.glsl where BACKWARD_EMISSION is defined, after
// its closures and scene queries (it uses the parameter block, the spectral
// table, the materials, the shadow test and the path state from there).
#include "planck.glsl"
#include "thermal_closure.glsl"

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

// The hit's index in the scene's primitive order, -1 outside it.
int global_primitive(SurfaceHit hit) {
    if (hit.instance < 0 || hit.instance >= instance_primitive_offsets.length()) return -1;
    const uint p = instance_primitive_offsets[hit.instance] + uint(hit.primitive);
    return p < primitive_count() ? int(p) : -1;
}

// ---- thermal ----

// The thermal closure of the material at the hit in `band`: none without a
// compiled row; from the direct parameters, temperatures from params 2 (and
// 3 and 4 when both are positive) and the emissivity from the first
// parameter; else from the row's fields.
ThermalClosure thermal_closure_of(MaterialInfo m, SurfaceHit hit, int band) {
    if (m.property_index < 0) return no_thermal_closure();
    if (reads_direct_parameters(m) && m.type == kRegisteredSurface) {
        if (band < 0 || band >= band_count() || m.spectral_offset < 0) return no_thermal_closure();
        const bool split = m.params[3] > 0.0 && m.params[4] > 0.0;
        const float t = m.params[2];
        return thermal_closure(t, split ? m.params[3] : t, split ? m.params[4] : t,
                               direct_parameter(m.spectral_offset, 0, band_count(), band), split);
    }
#ifdef SURFACE_FIELDS
    if (m.property_index >= thermal_properties.length()) return no_thermal_closure();
    const ThermalRow row = thermal_properties[m.property_index];
    return field_thermal_closure(row.handles, row.split != 0u,
                                 hit_field_context(hit.position, hit.fields, hit.back_face, band));
#else
    return no_thermal_closure();
#endif
}

// The temperature of the hit comes from the closure of band 0: a published
// primitive temperature first, else the sunlit or shaded one by the shadow
// test where the closure splits them. One closure call site keeps the field
// shaders small.
void add_thermal_emission(SurfaceHit hit, MaterialInfo m, int order) {
    const int p = global_primitive(hit);
    const bool temperatures = pu(168u) != 0u;
    const bool emissivities = (pu(188u) & 16u) != 0u;
    const uint emissivity_base = temperatures ? primitive_count() : 0u;
    float temperature = 0.0;
    for (int b = 0; b < band_count(); ++b) {
        const ThermalClosure t = thermal_closure_of(m, hit, b);
        if (b == 0) {
            if (!t.valid) return;
            temperature = t.temperature;
            if (p >= 0 && temperatures) {
                temperature = primitive_thermal[p];
            } else if (t.split) {
                const vec3 sun = pf3(112u);
                temperature = sun_blocked(offset_ray_origin(hit.position, hit.geometric_normal, sun), sun) ? t.shaded
                                                                                                          : t.sunlit;
            }
            if (!(temperature > 0.0)) return;
        }
        if (!t.valid) continue;
        const float e = p >= 0 && emissivities ? primitive_thermal[emissivity_base + uint(p)] : t.emissivity;
        tally(b, kEventEmission, order, planck_radiance(band_wavelength(b), temperature) * e * throughput(b));
    }
}

// The surface in thermal mode: its model with the reflectance 1 - emissivity
// and nothing else.
float thermal_surface_value(MaterialInfo m, SurfaceHit hit, int band, vec3 wo, vec3 wi) {
    if (m.type != kRegisteredSurface) return 0.0;
    const ThermalClosure c = thermal_closure_of(m, hit, band);
    if (!c.valid) return 0.0;
    return evaluate_surface(m.surface_model_id, vec4(1.0 - c.emissivity, 0.0, 0.0, 0.0), wo, wi, hit.back_face,
                            vec2(1.0, 0.0));
}

// ---- fluorescence ----

// The fluorescence of the face hit at primitive `p` in `band`, x, and whether
// there is one, y: the pre-assembled spectra where they fit the scene (bit 3
// of word 188), else the fields published in the process state slots.
#ifdef SURFACE_FIELDS
vec2 fluorescence_of(SurfaceHit hit, int p, int band) {
    const int matrix_set_id = pi(172u);
    if ((pu(188u) & 8u) != 0u) {
        const uint primitives = primitive_count();
        const uint at = primitives * uint(band) + uint(p);
        const uint reverse_at = at + uint(band_count()) * primitives;
        if (reverse_at >= uint(primitive_sif.length())) return vec2(0.0);
        const float normal_face = primitive_sif[at], reverse_face = primitive_sif[reverse_at];
        if (!(!isinf(normal_face) && normal_face >= 0.0) || !(!isinf(reverse_face) && reverse_face >= 0.0) ||
            matrix_set_id < 0)
            return vec2(0.0);
        return vec2(hit.back_face ? reverse_face : normal_face, 1.0);
    }
    const bool preassembled = (pu(188u) & 32u) != 0u;
    return field_fluorescence(matrix_set_id, preassembled,
                              hit_field_context(hit.position, hit.fields, hit.back_face, band));
}
#endif

void add_fluorescence(SurfaceHit hit, int order) {
#ifdef SURFACE_FIELDS
    const int p = global_primitive(hit);
    if (p < 0) return;
    for (int b = 0; b < band_count(); ++b) {
        const vec2 f = fluorescence_of(hit, p, b);
        if (f.y > 0.0) tally(b, kEventEmission, order, f.x * throughput(b));
    }
#endif
}

// ---- what the sample calls ----

void add_surface_emission(SurfaceHit hit, MaterialInfo m, bool known, int order) {
    if (known && emission_mode() == kThermalEmission) add_thermal_emission(hit, m, order);
    if (emission_mode() == kSifEmission) add_fluorescence(hit, order);
}

// The surface's value for the path's next direction.
float path_surface_value(MaterialInfo m, SurfaceHit hit, int band, vec3 wo, vec3 wi) {
    return emission_mode() == kThermalEmission ? thermal_surface_value(m, hit, band, wo, wi)
                                               : material_surface_value(m, hit, band, wo, wi);
}
