#version 460
// The static physiology state of a resident turbid domain from its radiation
// state, one invocation per sample (the port of
// assemble_turbid_static_physiology_sample): the radiation values carried
// over, the owner's leaf temperatures and, for an active owner, its sunlit
// and shaded leaves solved by the shared leaf model. Invocation j < n_owners
// also reports the formulation owner j's leaves are solved with.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

// 32 planes of n floats: 0 p_sun, 1 + f sunlit, 16 + f shaded, 31 leaf area.
layout(std430, binding = 0) readonly buffer Radiation { float radiation[]; };
layout(std430, binding = 1) readonly buffer OwnerOffsets { uint owner_offset_words[]; };
// Eleven words per owner: vcmax25, jmax25, rd25, slope, intercept, quantum
// yield, active, fluorescent, sunlit and shaded temperature, formulation.
layout(std430, binding = 2) readonly buffer Owners { uint owner_words[]; };
layout(std430, binding = 3) readonly buffer Co2 { float co2[]; };
layout(std430, binding = 4) readonly buffer RelativeHumidity { float relative_humidity[]; };
layout(std430, binding = 5) readonly buffer Pressure { float pressure[]; };
layout(std430, binding = 6) readonly buffer Oxygen { float oxygen[]; };
layout(std430, binding = 7) readonly buffer VaporPressure { float vapor_pressure[]; };
layout(std430, binding = 8) writeonly buffer State { float state_values[]; };
// Bit 0 sunlit converged, bit 1 shaded converged.
layout(std430, binding = 9) writeonly buffer Convergence { uint convergence[]; };
layout(std430, binding = 10) writeonly buffer Formulation { uint formulation_words[]; };

layout(push_constant) uniform TurbidPhysiologyAssemblePushConstants {
    uint n_samples;
    uint n_owners;
    uint max_iterations;
    float tolerance;
};

#include "linear_index.glsl"
#include "double_math.glsl"
#include "leaf_physiology.glsl"
#include "turbid_sample_owner.glsl"

const uint kOwnerWords = 11u;
const uint kSunlitPlane = 1u, kShadedPlane = 16u, kWeightPlane = 31u;
const uint kTemperature = 6u, kAn = 7u, kGs = 8u, kCi = 9u, kPhiF = 10u;

float owner_float(uint j, uint w) { return uintBitsToFloat(owner_words[j * kOwnerWords + w]); }
uint owner_word(uint j, uint w) { return owner_words[j * kOwnerWords + w]; }

// The formulation solve_leaf dispatches on.
uint applied_formulation(uint j) { return owner_word(j, 10u) == 0u ? 0u : 1u; }

LeafInputs leaf_inputs(uint j, float apar, float temperature) {
    LeafInputs inp;
    inp.apar = apar;
    inp.temperature = temperature;
    inp.co2 = co2[j];
    inp.relative_humidity = relative_humidity[j];
    inp.vcmax25 = owner_float(j, 0u);
    inp.jmax25 = owner_float(j, 1u);
    inp.rd25 = owner_float(j, 2u);
    inp.ball_berry_slope = owner_float(j, 3u);
    inp.ball_berry_intercept = owner_float(j, 4u);
    inp.quantum_yield = owner_word(j, 7u) != 0u ? owner_float(j, 5u) : 0.0;
    inp.max_iterations = int(max_iterations);
    inp.tolerance = tolerance;
    inp.formulation = applied_formulation(j);
    inp.pressure = pressure[j];
    inp.oxygen = oxygen[j];
    inp.vapor_pressure = vapor_pressure[j];
    return inp;
}

void put(uint plane, uint k, float v) { state_values[plane * n_samples + k] = v; }
float radiation_value(uint plane, uint k) { return radiation[plane * n_samples + k]; }

// The leaf's four values into one branch; its convergence bit.
uint store_leaf(uint branch, uint k, LeafOutputs leaf) {
    put(branch + kAn, k, leaf.an);
    put(branch + kGs, k, leaf.gs);
    put(branch + kCi, k, leaf.ci);
    put(branch + kPhiF, k, leaf.phi_f);
    return leaf.converged != 0u ? 1u : 0u;
}

void main() {
    const uint k = linear_invocation_index();
    if (k < n_owners) formulation_words[k] = applied_formulation(k);
    if (k >= n_samples) return;
    const uint j = owner_of_sample(k, n_owners);
    // Every plane is written: the radiation's fields and weight carried over,
    // the rest zero until solved.
    put(0u, k, radiation_value(0u, k));
    for (uint f = 0u; f < 15u; ++f) {
        const bool radiation_field = f <= 3u || f == 14u;
        put(kSunlitPlane + f, k, radiation_field ? radiation_value(kSunlitPlane + f, k) : 0.0);
        put(kShadedPlane + f, k, radiation_field ? radiation_value(kShadedPlane + f, k) : 0.0);
    }
    put(kWeightPlane, k, radiation_value(kWeightPlane, k));
    const float t_sunlit = owner_float(j, 8u), t_shaded = owner_float(j, 9u);
    put(kSunlitPlane + kTemperature, k, t_sunlit);
    put(kShadedPlane + kTemperature, k, t_shaded);
    if (owner_word(j, 6u) == 0u) {  // no assimilation, converged
        convergence[k] = 3u;
        return;
    }
    const float sunlit_apar = radiation_value(kSunlitPlane + 3u, k);
    const float shaded_apar = radiation_value(kShadedPlane + 3u, k);
    const uint sunlit = store_leaf(kSunlitPlane, k, solve_leaf(leaf_inputs(j, sunlit_apar, t_sunlit)));
    const uint shaded = store_leaf(kShadedPlane, k, solve_leaf(leaf_inputs(j, shaded_apar, t_shaded)));
    convergence[k] = sunlit | (shaded << 1u);
}
