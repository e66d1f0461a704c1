// What surfaces emit in the backward sample, rule for rule as the host
// renderer adds it. Thermal mode (1): at every hit the Planck radiance of the
// hit's temperature times its emissivity, and paths go on by the reflectance
// 1 - emissivity; no sun is added and the sky is the only environment.
// SIF-only mode (2): neither sun nor sky adds anything; surfaces emit the
// fluorescence a process published (pre-assembled per primitive, or through
// the process state slots), which only scenes with state fields have: the
// constant shaders add none.
//
// Included by backward_surface.glsl where BACKWARD_EMISSION is defined, after
// backward_closures.glsl and its scene queries (it uses the parameter block,
// the materials, the shadow test and the path state from there).

// Thermal emission or fluorescence of the hit, one closure per band. The
// temperature of the hit comes from the closure of band 0: a published
// primitive temperature first, else the sunlit or shaded one by the shadow
// test where the closure splits them. A published value holds for the
// primitives it was published for (words 124 and 140 count them); one added
// since emits by its closure, as with none published.
void add_surface_emission(SurfaceHit hit, MaterialInfo m, bool known, int order) {
    const bool thermal = emission_mode() == kThermalEmission;
    if (thermal ? !known : emission_mode() != kSifEmission) return;
#ifndef SURFACE_FIELDS
    if (!thermal) return;
#endif
    const int p = global_primitive(hit);
    if (!thermal && p < 0) return;
    const bool temperatures = pu(168u) != 0u;
    const bool emissivities = (pu(188u) & 16u) != 0u;
    const uint emissivity_base = temperatures ? pu(124u) : 0u;
    const bool published_temperature = temperatures && table_has_entry(p, pu(124u));
    const bool published_emissivity = emissivities && table_has_entry(p, pu(140u));
    float temperature = 0.0;
    for (int b = 0; b < band_count(); ++b) {
        const BandClosure c = band_closure(m, hit, b, thermal ? kThermalClosure : kFluorescenceClosure);
        if (!thermal) {
            if (c.fluorescence.y > 0.0) tally(b, kEventEmission, order, c.fluorescence.x * throughput(b));
            continue;
        }
        const ThermalClosure t = c.thermal;
        if (b == 0) {
            if (!t.valid) return;
            temperature = t.temperature;
            if (published_temperature) {
                temperature = primitive_thermal[p];
            } else if (t.split) {
                const vec3 sun = pf3(112u);
                temperature = sun_blocked(offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, sun), sun) ? t.shaded
                                                                                                          : t.sunlit;
            }
            if (!emitting_temperature(temperature)) return;
        }
        if (!t.valid) continue;
        const float e = published_emissivity ? primitive_thermal[emissivity_base + uint(p)] : t.emissivity;
        tally(b, kEventEmission, order, planck_radiance(band_wavelength(b), temperature) * e * throughput(b));
    }
}
