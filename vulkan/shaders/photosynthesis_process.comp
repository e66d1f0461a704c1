#version 460
// Absorbed PAR and static photosynthesis: one invocation per element sums its
// absorbed spectra over the PAR bands as photon fluxes (total and the share
// that drives photosynthesis, sunlit and shaded), and unless only the PAR is
// asked for solves a sunlit and a shaded leaf with the model its material
// names, mixed by the sunlit fraction. The processor's element rules, step
// for step. An element without an active material keeps the cleared outputs
// and its formulation word untouched.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

layout(std430, binding = 0) readonly buffer AbsorbedTop { float absorbed_top[]; };
layout(std430, binding = 1) readonly buffer AbsorbedBottom { float absorbed_bottom[]; };
layout(std430, binding = 2) readonly buffer AbsorbedDirect { float absorbed_direct[]; };
layout(std430, binding = 3) readonly buffer Wavelengths { float wavelengths[]; };
layout(std430, binding = 4) readonly buffer SunlitFraction { float sunlit_fraction[]; };
layout(std430, binding = 5) readonly buffer MaterialIds { int material_ids[]; };
layout(std430, binding = 6) readonly buffer MaterialActive { uint material_active[]; };
layout(std430, binding = 7) readonly buffer MaterialFluorescent { uint material_fluorescent[]; };
layout(std430, binding = 8) readonly buffer TemperatureSunlit { float temperature_sunlit[]; };
layout(std430, binding = 9) readonly buffer Vcmax25 { float vcmax25[]; };
layout(std430, binding = 10) readonly buffer Jmax25 { float jmax25[]; };
layout(std430, binding = 11) readonly buffer Rd25 { float rd25[]; };
layout(std430, binding = 12) readonly buffer Slope { float ball_berry_slope[]; };
layout(std430, binding = 13) readonly buffer Intercept { float ball_berry_intercept[]; };
layout(std430, binding = 14) readonly buffer QuantumYield { float quantum_yield[]; };
layout(std430, binding = 15) writeonly buffer TemperatureOut { float temperature_out[]; };
layout(std430, binding = 16) writeonly buffer AnOut { float an_out[]; };
layout(std430, binding = 17) writeonly buffer GsOut { float gs_out[]; };
layout(std430, binding = 18) writeonly buffer PhiFOut { float phi_f_out[]; };
layout(std430, binding = 19) writeonly buffer AparOut { float apar_out[]; };
layout(std430, binding = 20) writeonly buffer ActiveOut { uint active_out[]; };
layout(std430, binding = 21) writeonly buffer ConvergedOut { uint converged_out[]; };
layout(std430, binding = 22) writeonly buffer TemperatureSunlitOut { float temperature_sunlit_out[]; };
layout(std430, binding = 23) writeonly buffer TemperatureShadedOut { float temperature_shaded_out[]; };
layout(std430, binding = 24) writeonly buffer SunlitFractionOut { float sunlit_fraction_out[]; };
layout(std430, binding = 25) writeonly buffer AparSunlitOut { float apar_sunlit_out[]; };
layout(std430, binding = 26) writeonly buffer AparShadedOut { float apar_shaded_out[]; };
layout(std430, binding = 27) writeonly buffer AnSunlitOut { float an_sunlit_out[]; };
layout(std430, binding = 28) writeonly buffer AnShadedOut { float an_shaded_out[]; };
layout(std430, binding = 29) readonly buffer TemperatureShaded { float temperature_shaded[]; };
layout(std430, binding = 30) readonly buffer DriverFraction { float absorption_driver_fraction[]; };
layout(std430, binding = 31) writeonly buffer AparTotalOut { float apar_total_out[]; };
layout(std430, binding = 32) writeonly buffer AparTotalSunlitOut { float apar_total_sunlit_out[]; };
layout(std430, binding = 33) writeonly buffer AparTotalShadedOut { float apar_total_shaded_out[]; };
layout(std430, binding = 34) readonly buffer Formulation { uint formulation[]; };
layout(std430, binding = 35) writeonly buffer FormulationOut { uint formulation_out[]; };
layout(std430, binding = 36) readonly buffer SelectedTop { float selected_absorbed_top[]; };
layout(std430, binding = 37) readonly buffer SelectedBottom { float selected_absorbed_bottom[]; };
layout(std430, binding = 38) readonly buffer SelectedDirect { float selected_absorbed_direct[]; };
layout(std430, binding = 39) readonly buffer PartitionValid { uint absorption_partition_valid[]; };

layout(push_constant) uniform Push {
    int n_elements;
    int n_bands;
    int max_iterations;
    float tolerance;
    float co2;
    float relative_humidity;
    uint extraction_only;
    float pressure;
    float oxygen;
    float vapor_pressure;
};

#include "linear_index.glsl"
#include "table_entry.glsl"
#include "double_math.glsl"
#include "leaf_physiology.glsl"

// Micromoles of photons in one joule at `wavelength` nm.
float par_photons_per_joule(float wavelength) {
    precise float metres = wavelength * 1e-9;
    precise float c = leaf_divide(metres, 0.11962656) * 1e6;
    return c;
}

void main() {
    const uint i = linear_invocation_index();
    if (i >= uint(n_elements)) return;
    const float f = sunlit_fraction[i];
    const float ts = temperature_sunlit[i];
    const float th = temperature_shaded[i];
    precise float mixed_t = ts * f + th * (1.0 - f);
    temperature_out[i] = mixed_t;
    temperature_sunlit_out[i] = ts;
    temperature_shaded_out[i] = th;
    sunlit_fraction_out[i] = f;

    const int m = material_ids[i];
    if (!table_has_entry(m, material_active.length()) || material_active[m] == 0u) return;

    const uint bands = uint(n_bands);
    const bool partitioned = absorption_partition_valid[i] != 0u;
    const uint driver = uint(m) * bands;
    precise float total = 0.0, total_direct = 0.0, selected = 0.0, selected_direct = 0.0;
    for (uint b = 0u; b < bands; ++b) {
        const float wavelength = wavelengths[b];
        if (!(wavelength >= 400.0 && wavelength <= 700.0)) continue;
        const float c = par_photons_per_joule(wavelength);
        const uint k = i * bands + b;
        precise float energy = (absorbed_top[k] + absorbed_bottom[k]) * c;
        precise float direct = absorbed_direct[k] * c;
        total += energy;
        total_direct += direct;
        if (partitioned) {
            selected += (selected_absorbed_top[k] + selected_absorbed_bottom[k]) * c;
            selected_direct += selected_absorbed_direct[k] * c;
        } else {
            selected += energy * absorption_driver_fraction[driver + b];
            selected_direct += direct * absorption_driver_fraction[driver + b];
        }
    }
    precise float shaded = selected - f * selected_direct;
    precise float total_shaded = total - f * total_direct;
    const float apar_shaded = shaded < 0.0 ? 0.0 : shaded;
    const float apar_total_shaded = total_shaded < 0.0 ? 0.0 : total_shaded;
    precise float apar_sunlit = selected_direct + apar_shaded;
    precise float apar_total_sunlit = total_direct + apar_total_shaded;
    apar_out[i] = selected;
    apar_total_out[i] = total;
    apar_sunlit_out[i] = apar_sunlit;
    apar_shaded_out[i] = apar_shaded;
    apar_total_sunlit_out[i] = apar_total_sunlit;
    apar_total_shaded_out[i] = apar_total_shaded;
    active_out[i] = 1u;
    if (extraction_only != 0u) return;

    const bool fluorescent = material_fluorescent[m] != 0u;
    LeafInputs leaf;
    leaf.co2 = co2;
    leaf.relative_humidity = relative_humidity;
    leaf.pressure = pressure;
    leaf.oxygen = oxygen;
    leaf.vapor_pressure = vapor_pressure;
    leaf.max_iterations = max_iterations;
    leaf.tolerance = tolerance;
    leaf.vcmax25 = vcmax25[m];
    leaf.jmax25 = jmax25[m];
    leaf.rd25 = rd25[m];
    leaf.ball_berry_slope = ball_berry_slope[m];
    leaf.ball_berry_intercept = ball_berry_intercept[m];
    leaf.quantum_yield = fluorescent ? quantum_yield[m] : 0.0;
    leaf.formulation = formulation[m];

    LeafInputs sunlit = leaf;
    sunlit.apar = apar_sunlit;
    sunlit.temperature = ts;
    LeafInputs shade_in = leaf;
    shade_in.apar = apar_shaded;
    shade_in.temperature = th;
    const LeafOutputs sun = solve_leaf(sunlit);
    const LeafOutputs shade = solve_leaf(shade_in);

    precise float g = 1.0 - f;
    precise float an = f * sun.an + g * shade.an;
    precise float gs = f * sun.gs + g * shade.gs;
    precise float phi_f = f * sun.phi_f + g * shade.phi_f;
    an_out[i] = an;
    gs_out[i] = gs;
    phi_f_out[i] = fluorescent ? phi_f : 0.0;
    an_sunlit_out[i] = sun.an;
    an_shaded_out[i] = shade.an;
    converged_out[i] = sun.converged != 0u && shade.converged != 0u ? 1u : 0u;
    formulation_out[i] = leaf.formulation;
}
