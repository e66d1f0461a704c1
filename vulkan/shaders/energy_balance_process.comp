#version 460
// The closure step of the energy-balance process: one invocation per
// element solves its surface energy budget (absorbed shortwave and longwave
// against emission, a linear sensible term, a latent term linear in the
// vapour-pressure deficit and a fixed ground heat flux) for its temperature
// by a bounded Newton iteration, or with 0 iterations evaluates it at the
// given temperature. The processor's element kernel, step for step: steps of
// at most 20 K, the iterate kept in [200, 350] K, and an iterate that the
// range cut never counts as converged. An inactive element keeps its
// temperature and reports nothing of its own.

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

const float kStefanBoltzmann = 5.6703744e-8;
const float kMinTemperature = 200.0;
const float kMaxTemperature = 350.0;
const float kMaxStep = 20.0;

float saturation_vapor_pressure(float t) {
    const float tc = t - 273.15;
    return 610.78 * exp(17.27 * tc / (tc + 237.3));
}

float emission(float e, float sides, float t) { return e * sides * kStefanBoltzmann * (t * t) * (t * t); }

void main() {
    const uint i = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * gl_WorkGroupSize.x +
                   gl_LocalInvocationID.x;
    if (i >= uint(n_elements)) return;
    float t = temperature[i];
    if (active_flags[i] == 0u) {
        temperature_out[i] = t;
        net_radiation_out[i] = 0.0;
        sensible_out[i] = 0.0;
        latent_out[i] = 0.0;
        emitted_out[i] = 0.0;
        converged_out[i] = 0u;
        return;
    }
    const float absorbed = absorbed_shortwave[i] + absorbed_longwave[i];
    const float e = emissivity[i];
    const float sides = sidedness[i];
    const float h = sensible_derivative[i];
    const float lambda = latent_coefficient[i];
    const float g = ground_heat[i];
    uint converged = 0u;
    for (int k = 0; k < newton_iterations; ++k) {
        const float es = saturation_vapor_pressure(t);
        const float x = t - 273.15;
        const float net = absorbed - emission(e, sides, t);
        const float residual = net - (t - air_temperature) * h - (es - vapor_pressure) * lambda - g;
        const float derivative = -(4.0 * sides * e * kStefanBoltzmann * t * t * t) - h -
                                 (17.27 * es * 237.3 / ((x + 237.3) * (x + 237.3))) * lambda;
        float unbounded = t;
        if (abs(derivative) > 1e-12) unbounded = t - clamp(residual / derivative, -kMaxStep, kMaxStep);
        const float next = clamp(unbounded, kMinTemperature, kMaxTemperature);
        const bool inside = unbounded >= kMinTemperature && unbounded <= kMaxTemperature;
        const bool done = inside && newton_tolerance > abs(next - t);
        t = next;
        if (done) {
            converged = 1u;
            break;
        }
    }
    const float emitted = emission(e, sides, t);
    temperature_out[i] = t;
    net_radiation_out[i] = absorbed - emitted;
    sensible_out[i] = (t - air_temperature) * h;
    latent_out[i] = (saturation_vapor_pressure(t) - vapor_pressure) * lambda;
    emitted_out[i] = emitted;
    converged_out[i] = converged;
}
