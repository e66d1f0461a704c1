#version 460
// The physiology solver: one invocation per element runs the Jmax leaf model
// at its summed APAR (standard pressure and oxygen) and, in energy mode,
// solves or evaluates the leaf energy budget with the model inside the
// iteration. The processor's element solve, rule for rule. Every output is
// written for every element (zeros for the energy terms outside energy mode).
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

layout(std430, binding = 0) readonly buffer Apar { float apar[]; };
layout(std430, binding = 1) readonly buffer Temperature { float temperature[]; };
layout(std430, binding = 2) readonly buffer Co2 { float co2[]; };
layout(std430, binding = 3) readonly buffer RelativeHumidity { float relative_humidity[]; };
layout(std430, binding = 4) readonly buffer Vcmax25 { float vcmax25[]; };
layout(std430, binding = 5) readonly buffer Jmax25 { float jmax25[]; };
layout(std430, binding = 6) readonly buffer Rd25 { float rd25[]; };
layout(std430, binding = 7) readonly buffer Slope { float ball_berry_slope[]; };
layout(std430, binding = 8) readonly buffer Intercept { float ball_berry_intercept[]; };
layout(std430, binding = 9) readonly buffer QuantumYield { float quantum_yield[]; };
layout(std430, binding = 10) writeonly buffer AnOut { float an_out[]; };
layout(std430, binding = 11) writeonly buffer GsOut { float gs_out[]; };
layout(std430, binding = 12) writeonly buffer CiOut { float ci_out[]; };
layout(std430, binding = 13) writeonly buffer PhiFOut { float phi_f_out[]; };
layout(std430, binding = 14) writeonly buffer ConvergedOut { uint converged_out[]; };
layout(std430, binding = 15) readonly buffer Shortwave { float absorbed_shortwave[]; };
layout(std430, binding = 16) readonly buffer Longwave { float absorbed_longwave[]; };
layout(std430, binding = 17) readonly buffer AirTemperature { float air_temperature[]; };
layout(std430, binding = 18) readonly buffer VaporPressure { float vapor_pressure[]; };
layout(std430, binding = 19) readonly buffer Pressure { float pressure[]; };
layout(std430, binding = 20) readonly buffer Wind { float wind[]; };
layout(std430, binding = 21) readonly buffer Emissivity { float emissivity[]; };
layout(std430, binding = 22) readonly buffer Sidedness { float sidedness[]; };
layout(std430, binding = 23) readonly buffer LeafWidth { float leaf_width[]; };
layout(std430, binding = 24) readonly buffer StomataSides { float stomata_sides[]; };
layout(std430, binding = 25) writeonly buffer TemperatureOut { float temperature_out[]; };
layout(std430, binding = 26) writeonly buffer NetOut { float net_radiation_out[]; };
layout(std430, binding = 27) writeonly buffer SensibleOut { float sensible_out[]; };
layout(std430, binding = 28) writeonly buffer LatentOut { float latent_out[]; };

layout(push_constant) uniform Push {
    int n_elements;
    int n_bands;
    int max_iterations;
    float tolerance;
    uint dynamic_energy_balance;
    uint solve_leaf_temperature;
};

#include "linear_index.glsl"
#include "double_math.glsl"
#include "leaf_physiology.glsl"

void main() {
    const uint i = linear_invocation_index();
    if (i >= uint(n_elements)) return;
    const uint bands = uint(n_bands);
    precise float total = 0.0;
    for (uint b = 0u; b < bands; ++b) total += apar[i * bands + b];

    LeafInputs inp;
    inp.apar = total;
    inp.temperature = temperature[i];
    inp.co2 = co2[i];
    inp.relative_humidity = relative_humidity[i];
    inp.vcmax25 = vcmax25[i];
    inp.jmax25 = jmax25[i];
    inp.rd25 = rd25[i];
    inp.ball_berry_slope = ball_berry_slope[i];
    inp.ball_berry_intercept = ball_berry_intercept[i];
    inp.quantum_yield = quantum_yield[i];
    inp.max_iterations = max_iterations;
    inp.tolerance = tolerance;
    inp.formulation = 1u;
    inp.pressure = 101325.0;
    inp.oxygen = 209.0;
    inp.vapor_pressure = 0.0;

    if (dynamic_energy_balance == 0u) {
        const LeafOutputs leaf = solve_leaf_jmax(inp);
        an_out[i] = leaf.an;
        gs_out[i] = leaf.gs;
        ci_out[i] = leaf.ci;
        phi_f_out[i] = leaf.phi_f;
        converged_out[i] = leaf.converged;
        temperature_out[i] = 0.0;
        net_radiation_out[i] = 0.0;
        sensible_out[i] = 0.0;
        latent_out[i] = 0.0;
        return;
    }
    const LeafEnergyInputs energy = LeafEnergyInputs(absorbed_shortwave[i], absorbed_longwave[i], air_temperature[i],
                                                     vapor_pressure[i], pressure[i], wind[i], emissivity[i],
                                                     sidedness[i], leaf_width[i], stomata_sides[i], 0.0);
    const LeafEnergyResult e =
        solve_leaf_temperature != 0u ? solve_leaf_energy(inp, energy) : evaluate_leaf_energy(inp, energy);
    an_out[i] = e.leaf.an;
    gs_out[i] = e.leaf.gs;
    ci_out[i] = e.leaf.ci;
    phi_f_out[i] = e.leaf.phi_f;
    converged_out[i] = e.leaf.converged != 0u ? 1u : 0u;
    temperature_out[i] = e.temperature;
    net_radiation_out[i] = e.net_radiation;
    sensible_out[i] = e.sensible_heat;
    latent_out[i] = e.latent_heat;
}
