// What surfaces emit in the backward sample, rule for rule as the host
// renderer adds it. Thermal mode (1): at every hit the Planck radiance of the
// hit's temperature times its emissivity, and paths go on by the reflectance
// 1 - emissivity; no sun is added and the sky is the only environment.
// SIF-only mode (2): neither sun nor sky adds anything, and surfaces of
// constant fields emit no fluorescence (that needs the fields a process
// publishes, field_emission.glsl).
//
// Included by backward_surface.glsl where BACKWARD_EMISSION is defined, after
// its closures and scene queries (it uses the parameter block, the spectral
// table, the materials, the shadow test and the path state from there).
#include "planck.glsl"
#include "thermal_closure.glsl"

// Per primitive: the temperatures when word 168 is set, then the emissivities
// when bit 4 of word 188 is.
layout(std430, set = 0, binding = 11) readonly buffer PrimitiveThermal { float primitive_thermal[]; };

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

// Temperatures from the material's params (2, and 3 and 4 when both are
// positive), emissivity from its first direct parameter at the band: what
// the host reads of a registered surface under the profile "constant", the
// only profile of a scene whose fields are all constants.
ThermalClosure thermal_closure_of(MaterialInfo m, int band) {
    if (band < 0 || band >= band_count() || m.spectral_offset < 0) return no_thermal_closure();
    const bool split = m.params[3] > 0.0 && m.params[4] > 0.0;
    const float t = m.params[2];
    return thermal_closure(t, split ? m.params[3] : t, split ? m.params[4] : t, direct_parameter(m, 0, band), split);
}

void add_thermal_emission(SurfaceHit hit, MaterialInfo m, int order) {
    const ThermalClosure base = thermal_closure_of(m, 0);
    if (!base.valid) return;
    const int p = global_primitive(hit);
    const bool temperatures = pu(168u) != 0u;
    const bool emissivities = (pu(188u) & 16u) != 0u;
    float temperature = base.temperature;
    if (p >= 0 && temperatures) {
        temperature = primitive_thermal[p];
    } else if (base.split) {
        const vec3 sun = pf3(112u);
        temperature =
            sun_blocked(offset_ray_origin(hit.position, hit.geometric_normal, sun), sun) ? base.shaded : base.sunlit;
    }
    if (!(temperature > 0.0)) return;
    const uint emissivity_base = temperatures ? primitive_count() : 0u;
    for (int b = 0; b < band_count(); ++b) {
        const ThermalClosure t = b == 0 ? base : thermal_closure_of(m, b);
        if (!t.valid) continue;
        const float e = p >= 0 && emissivities ? primitive_thermal[emissivity_base + uint(p)] : t.emissivity;
        tally(b, kEventEmission, order, planck_radiance(band_wavelength(b), temperature) * e * throughput(b));
    }
}

// The surface in thermal mode: its model with the reflectance 1 - emissivity
// and nothing else.
float thermal_surface_value(MaterialInfo m, SurfaceHit hit, int band, vec3 wo, vec3 wi) {
    if (m.type != kRegisteredSurface) return 0.0;
    const ThermalClosure c = thermal_closure_of(m, band);
    if (!c.valid) return 0.0;
    SurfaceContext s;
    s.p[0] = 1.0 - c.emissivity;
    s.p[1] = s.p[2] = s.p[3] = 0.0;
    s.tangent = vec2(1.0, 0.0);
    return evaluate_model(m.surface_model_id, s, wo, wi, hit.back_face);
}

// ---- what the sample calls ----

void add_surface_emission(SurfaceHit hit, MaterialInfo m, bool known, int order) {
    if (known && emission_mode() == kThermalEmission) add_thermal_emission(hit, m, order);
}

// The surface's value for the path's next direction.
float path_surface_value(MaterialInfo m, SurfaceHit hit, int band, vec3 wo, vec3 wi) {
    return emission_mode() == kThermalEmission ? thermal_surface_value(m, hit, band, wo, wi)
                                               : evaluate_surface(m, hit, band, wo, wi);
}
