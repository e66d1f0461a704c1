// The closures of a path vertex in one band, as the host renderer evaluates
// them: the optical closure of a material (its registered model's
// parameters), its thermal closure (temperatures and emissivity) and the
// fluorescence of the face seen, each from the material's direct parameters
// (the constant shaders, and the native profile "constant") or from the
// fields of its compiled rows (SURFACE_FIELDS, surface_fields.glsl). Every
// kind comes through band_closure, whose one field read serves them all: the
// device compiler inlines each call site, and a field read is large.
//
// Included by backward_surface.glsl after its scene tables, the registered
// surfaces and (BACKWARD_EMISSION) emission_tables.glsl.

const int kOpticalClosure = 0;
const int kThermalClosure = 1;
const int kFluorescenceClosure = 2;

struct BandClosure {
    Closure optical;
    ThermalClosure thermal;
    vec2 fluorescence;  // of the face seen, x, and whether there is one, y
};

// Whether the material's closures read its direct parameters rather than
// the fields of its compiled property; always so in the constant shaders.
bool reads_direct_parameters(MaterialInfo m) {
#ifdef SURFACE_FIELDS
    return m.direct_parameters != 0u;
#else
    return true;
#endif
}

#ifndef BACKWARD_EMISSION
// Reflected light only.
const uint kReflectedLight = 0u;
const uint kThermalEmission = 1u;
const uint kSifEmission = 2u;
uint emission_mode() { return kReflectedLight; }
#endif

// The closure of `kind` of material `m` at `hit` in `band`: none without a
// compiled property; from the direct parameters, or from the property's
// fields at the hit. Fluorescence comes from the pre-assembled spectra of
// the hit's primitive where they fit the scene, else from the process
// state slots; the constant shaders have none.
BandClosure band_closure(MaterialInfo m, SurfaceHit hit, int band, int kind) {
    BandClosure c;
    c.optical = invalid_closure();
    c.thermal = no_thermal_closure();
    c.fluorescence = vec2(0.0);
#ifdef SURFACE_FIELDS
    FieldReads reads = FieldReads(ivec4(-1), -1, ivec4(0), 0, 0, 0);
#endif
    if (kind == kOpticalClosure) {
        if (m.property_index < 0) return c;
        if (reads_direct_parameters(m)) {
            if (m.type == kRegisteredSurface)
                c.optical = constant_closure(m.surface_model_id, m.closure_kind, m.energy_policy, m.spectral_offset,
                                             band_count(), band, hit.back_face);
            return c;
        }
#ifdef SURFACE_FIELDS
        if (!table_has_entry(m.property_index, optical_properties.length())) return c;
        reads = optical_field_reads(optical_properties[m.property_index]);
        if (reads.count == 0) return c;
#endif
    } else if (kind == kThermalClosure) {
#ifdef BACKWARD_EMISSION
        if (m.property_index < 0) return c;
        if (reads_direct_parameters(m) && m.type == kRegisteredSurface) {
            c.thermal = direct_thermal_closure(m, band);
            return c;
        }
#endif
#ifdef SURFACE_FIELDS
        if (!table_has_entry(m.property_index, thermal_properties.length())) return c;
        reads = thermal_field_reads(thermal_properties[m.property_index].handles);
#endif
    } else {
#ifdef SURFACE_FIELDS
        const int p = global_primitive(hit);
        if (p < 0) return c;
        if ((pu(188u) & 8u) != 0u) {
            c.fluorescence = preassembled_fluorescence(hit, p, band);
            return c;
        }
        if (!fluorescence_published(pi(172u), (pu(188u) & 32u) != 0u)) return c;
        reads = fluorescence_field_reads();
#endif
    }
#ifdef SURFACE_FIELDS
    vec4 v;
    float fifth;
    if (!read_fields(reads, hit_field_context(hit.position, hit.fields, hit.back_face, band), v, fifth)) return c;
    if (kind == kOpticalClosure)
        c.optical = optical_closure_of_values(optical_properties[m.property_index], v, fifth, hit.back_face);
    else if (kind == kThermalClosure)
        c.thermal = thermal_closure(v.x, v.y, v.z, v.w, thermal_properties[m.property_index].split != 0u);
    else
        c.fluorescence = fluorescence_of_values(v.xy, hit.back_face);
#endif
    return c;
}

// The wind direction of a water closure in the frame of the geometric
// normal; (1, 0) at a leaf, which has no triangle.
vec2 wind_tangent(Closure c, SurfaceHit hit) {
    if (hit.in_medium) return vec2(1.0, 0.0);
    vec3 s, t;
    coordinate_system(hit.geometric_normal, s, t);
    return water_wind_tangent(c.water_wind_azimuth_deg, s, t);
}

// The registered model's value between `wo` and `wi` for a closure of `kind`
// already evaluated at the hit: the optical closure, or the thermal one (a
// surface of reflectance 1 - emissivity).
float surface_value(MaterialInfo m, SurfaceHit hit, BandClosure c, int kind, vec3 wo, vec3 wi) {
    if (m.type != kRegisteredSurface) return 0.0;
    const bool thermal = kind == kThermalClosure;
    if (!(thermal ? c.thermal.valid : c.optical.valid)) return 0.0;
    const vec4 p = thermal ? vec4(1.0 - c.thermal.emissivity, 0.0, 0.0, 0.0)
                           : surface_parameters(m.surface_model_id, c.optical);
    return evaluate_surface(m.surface_model_id, p, wo, wi, hit.back_face,
                            thermal ? vec2(1.0, 0.0) : wind_tangent(c.optical, hit));
}
