#version 460
// The closure step of the energy-balance process: one invocation per
// element solves its surface energy budget (absorbed shortwave and longwave
// against emission, a linear sensible term, a latent term linear in the
// vapour-pressure deficit and a fixed ground heat flux) for its temperature
// by a bounded Newton iteration, or with 0 iterations evaluates it at the
// given temperature. The processor's element kernel through the shared
// surface solve (surface_energy.glsl): steps of at most 20 K, the iterate
// kept in [200, 350] K, and an iterate that the range cut never counts as
// converged. An inactive element keeps its temperature and reports nothing
// of its own.

#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

layout(std430, binding = 0) readonly buffer Active { uint active_flags[]; };
layout(std430, binding = 1) readonly buffer Temperature { float temperature[]; };
layout(std430, binding = 2) readonly buffer Shortwave { float absorbed_shortwave[]; };
layout(std430, binding = 3) readonly buffer Longwave { float absorbed_longwave[]; };
layout(std430, binding = 4) readonly buffer Emissivity { float emissivity[]; };
layout(std430, binding = 5) readonly buffer Sidedness { float sidedness[]; };
layout(std430, binding = 6) readonly buffer Sensible { float sensible_derivative[]; };
layout(std430, binding = 7) readonly buffer Latent { float latent_coefficient[]; };
layout(std430, binding = 8) readonly buffer Ground { float ground_heat[]; };
layout(std430, binding = 9) writeonly buffer TemperatureOut { float temperature_out[]; };
layout(std430, binding = 10) writeonly buffer NetOut { float net_radiation_out[]; };
layout(std430, binding = 11) writeonly buffer SensibleOut { float sensible_out[]; };
layout(std430, binding = 12) writeonly buffer LatentOut { float latent_out[]; };
layout(std430, binding = 13) writeonly buffer EmittedOut { float emitted_out[]; };
layout(std430, binding = 14) writeonly buffer ConvergedOut { uint converged_out[]; };

layout(push_constant) uniform Push {
    int n_elements;
    int newton_iterations;  // 0: evaluate only
    float newton_tolerance;
    float air_temperature;
    float vapor_pressure;
};

#include "double_math.glsl"
#include "leaf_physiology.glsl"
#include "surface_energy.glsl"

void main() {
    const uint i = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * gl_WorkGroupSize.x +
                   gl_LocalInvocationID.x;
    if (i >= uint(n_elements)) return;
    const float t = temperature[i];
    if (active_flags[i] == 0u) {
        temperature_out[i] = t;
        net_radiation_out[i] = 0.0;
        sensible_out[i] = 0.0;
        latent_out[i] = 0.0;
        emitted_out[i] = 0.0;
        converged_out[i] = 0u;
        return;
    }
    // No ground-heat fraction here: the element's ground flux is fixed.
    const SurfaceEnergyInputs inputs = SurfaceEnergyInputs(
        absorbed_shortwave[i] + absorbed_longwave[i], emissivity[i], sidedness[i], sensible_derivative[i],
        latent_coefficient[i], ground_heat[i], air_temperature, vapor_pressure, 0.0);
    const SurfaceEnergyElement o =
        surface_energy_element(t, inputs, newton_iterations > 0, newton_iterations, newton_tolerance);
    temperature_out[i] = o.temperature;
    net_radiation_out[i] = o.net_radiation;
    sensible_out[i] = o.sensible_heat;
    latent_out[i] = o.latent_heat;
    emitted_out[i] = o.emitted_longwave;
    converged_out[i] = o.converged;
}
