#version 460
// The element kernels of the turbid energy balance, one invocation per sample
// of a resident domain: mode 0 solves both branches' budgets at the absorbed
// longwave of the pass for new, damped temperatures (the port of
// solve_turbid_coupling_sample), mode 1 tells whether both close their
// budgets at the final temperatures and gives their fluxes there (the port of
// close_turbid_coupling_sample). An inactive owner's sample keeps its
// temperatures. Between passes the samples stay here: mode 2 gathers each
// sample's absorbed longwave from the transport's face totals, mode 3 folds
// the solving pass's changes and convergence into one residual and flag,
// mode 4 (one invocation per owner) has each owner's instance emit its
// samples' longwave (the ports of the coupling's host steps). Mode 5 writes
// the final results into the resident state layout, as the host would pack
// them: the planes of the fields the balance sets (the shortwave planes,
// p_sun and the weight are copied from the source state beside it) and the
// flag words.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

layout(std430, binding = 0) readonly buffer OwnerOffsets { uint owner_offset_words[]; };
// Eleven words per owner: transport medium and instance, active, emissivity,
// sidedness, leaf width, stomata sides, sensible derivative, latent
// coefficient, ground heat, ground heat fraction.
layout(std430, binding = 1) readonly buffer Owners { uint owner_words[]; };
// The absorbed shortwave of the sunlit and the shaded branch per sample.
layout(std430, binding = 2) readonly buffer Shortwave { vec2 shortwave[]; };
layout(std430, binding = 3) buffer Longwave { float absorbed_longwave[]; };
layout(std430, binding = 4) buffer Sunlit { float sunlit_temperature[]; };
layout(std430, binding = 5) buffer Shaded { float shaded_temperature[]; };
// Eight values per sample: the sunlit and the shaded temperature, sensible
// heat, latent heat and emitted longwave.
layout(std430, binding = 6) buffer Results { float results[]; };
layout(std430, binding = 7) buffer Converged { uint converged[]; };
layout(std430, binding = 8) buffer Change { float change[]; };
// What reaches each sample's faces in the last longwave transport.
layout(std430, binding = 9) readonly buffer LongwaveTop { float longwave_top[]; };
layout(std430, binding = 10) readonly buffer LongwaveBottom { float longwave_bottom[]; };
// The longwave radiance each scene instance emits.
layout(std430, binding = 11) buffer InstanceRadiance { float instance_radiance[]; };
// Each sample's leaf-area weight and sunlit probability.
layout(std430, binding = 12) readonly buffer WeightSunlit { vec2 weight_sunlit[]; };
// The largest change (its bits; changes are never negative) and whether
// every sample converged.
layout(std430, binding = 13) buffer Residual { uint residual_words[]; };
// The new state: 32 planes of one float per sample, one flag word per sample.
layout(std430, binding = 14) writeonly buffer StoredPlanes { float stored_planes[]; };
layout(std430, binding = 15) writeonly buffer StoredFlags { uint stored_flags[]; };

layout(push_constant) uniform TurbidEnergyBalanceAssemblePushConstants {
    uint n_samples;
    uint n_owners;
    uint mode;
    float air_temperature;
    float vapor_pressure;
    uint newton_max_iterations;
    float newton_tolerance;
    float damping;
    float convergence_tolerance;
    uint n_instances;  // the scene's: the instance radiance Buffer may hold more values
};

#include "linear_index.glsl"
#include "table_entry.glsl"
#include "double_math.glsl"
#include "emitting_temperature.glsl"
#include "leaf_physiology.glsl"
#include "surface_energy.glsl"
#include "turbid_sample_owner.glsl"

const uint kOwnerWords = 11u;
const uint kResultValues = 8u;

float owner_float(uint j, uint w) { return uintBitsToFloat(owner_words[j * kOwnerWords + w]); }

SurfaceEnergyInputs branch_inputs(uint j, float absorbed) {
    SurfaceEnergyInputs e;
    e.absorbed = absorbed;
    e.emissivity = owner_float(j, 3u);
    e.sidedness = owner_float(j, 4u);
    e.sensible_derivative = owner_float(j, 7u);
    e.latent_coefficient = owner_float(j, 8u);
    e.ground_heat = owner_float(j, 9u);
    e.air_temperature = air_temperature;
    e.vapor_pressure = vapor_pressure;
    e.ground_heat_fraction = owner_float(j, 10u);
    return e;
}

SurfaceEnergyElement solve_branch(float t, SurfaceEnergyInputs e) {
    return surface_energy_element(t, e, true, int(newton_max_iterations), newton_tolerance);
}

void write_fluxes(uint k, SurfaceEnergyInputs sunlit, SurfaceEnergyInputs shaded) {
    const SurfaceEnergyElement a = surface_energy_element(sunlit_temperature[k], sunlit, false, 0, 0.0);
    const SurfaceEnergyElement b = surface_energy_element(shaded_temperature[k], shaded, false, 0, 0.0);
    const uint r = k * kResultValues;
    results[r + 2u] = a.sensible_heat;
    results[r + 3u] = b.sensible_heat;
    results[r + 4u] = a.latent_heat;
    results[r + 5u] = b.latent_heat;
    results[r + 6u] = a.emitted_longwave;
    results[r + 7u] = b.emitted_longwave;
}

const double kStefanBoltzmannD = 5.670374419e-8lf;
// 1/pi in single precision (0x3EA2F983), widened exactly.
const double kInvPiF = 0.31830987334251404lf;

// Owner j's instance gets the leaf-area mean emission of its samples, in
// their order, summed in double; the last owner naming an instance wins.
void emit_owner(uint j) {
    const int instance = int(owner_words[j * kOwnerWords + 1u]);
    if (!table_has_entry(instance, n_instances)) return;  // an instance the scene lacks has no radiance
    for (uint later = j + 1u; later < n_owners; ++later)
        if (int(owner_words[later * kOwnerWords + 1u]) == instance) return;
    const double e = double(owner_float(j, 3u));
    precise double weight = 0.0lf, emitted = 0.0lf;
    for (uint k = owner_offset(j); k < owner_offset(j + 1u); ++k) {
        const double w = double(weight_sunlit[k].x), p = double(weight_sunlit[k].y);
        const double sun = double(sunlit_temperature[k]), shade = double(shaded_temperature[k]);
        weight += w;
        // A sample emits only where both temperatures emit (the processor's turbid_owner_emission).
        if (!emitting_temperature(sunlit_temperature[k]) || !emitting_temperature(shaded_temperature[k])) continue;
        precise double shade4 = (shade * shade) * (shade * shade);
        precise double sun4 = (sun * sun) * (sun * sun);
        emitted += w * e * kStefanBoltzmannD * ((1.0lf - p) * shade4 + p * sun4);
    }
    precise double mean = weight > 0.0lf ? emitted / weight * kInvPiF : 0.0lf;
    instance_radiance[uint(instance)] = float(mean);
}

// Planes 1 + f (sunlit) and 16 + f (shaded) of state field f.
const uint kShadedPlanes = 15u;
const uint kLongwaveTopField = 4u, kTemperatureField = 6u, kSensibleField = 11u, kLatentField = 12u,
           kEmittedField = 13u;

void store_branches(uint k, uint field, float sunlit, float shaded) {
    stored_planes[(1u + field) * n_samples + k] = sunlit;
    stored_planes[(1u + kShadedPlanes + field) * n_samples + k] = shaded;
}

// Fields 4 to 13 of both branches: the balance's, the others of that range 0.
void store_sample(uint k) {
    for (uint f = kLongwaveTopField; f <= kEmittedField; ++f) store_branches(k, f, 0.0, 0.0);
    const uint r = k * kResultValues;
    store_branches(k, kLongwaveTopField, absorbed_longwave[k], absorbed_longwave[k]);
    store_branches(k, kTemperatureField, results[r], results[r + 1u]);
    store_branches(k, kSensibleField, results[r + 2u], results[r + 3u]);
    store_branches(k, kLatentField, results[r + 4u], results[r + 5u]);
    store_branches(k, kEmittedField, results[r + 6u], results[r + 7u]);
    stored_flags[k] = converged[k] != 0u ? 3u : 0u;
}

void main() {
    const uint k = linear_invocation_index();
    if (mode == 4u) {
        if (k < n_owners) emit_owner(k);
        return;
    }
    if (k >= n_samples) return;
    if (mode == 5u) {
        store_sample(k);
        return;
    }
    if (mode == 3u) {
        // The host loop's std::max passes a NaN change by.
        if (!isnan(change[k])) atomicMax(residual_words[0], floatBitsToUint(change[k]));
        if (converged[k] == 0u) atomicAnd(residual_words[1], 0u);
        return;
    }
    const uint j = owner_of_sample(k, n_owners);
    if (mode == 2u) {
        precise float faces = longwave_top[k] + longwave_bottom[k];
        precise float absorbed = faces * owner_float(j, 3u);
        absorbed_longwave[k] = absorbed;
        return;
    }
    const bool solved = owner_words[j * kOwnerWords + 2u] != 0u;
    const uint r = k * kResultValues;
    if (mode == 0u) change[k] = 0.0;
    if (!solved) {
        if (mode == 0u) {
            converged[k] = 1u;
            results[r] = sunlit_temperature[k];
            results[r + 1u] = shaded_temperature[k];
        }
        return;
    }
    const float lw = absorbed_longwave[k];
    precise float absorbed_sunlit = lw + shortwave[k].x;
    precise float absorbed_shaded = lw + shortwave[k].y;
    const SurfaceEnergyInputs sunlit = branch_inputs(j, absorbed_sunlit);
    const SurfaceEnergyInputs shaded = branch_inputs(j, absorbed_shaded);
    const SurfaceEnergyElement a = solve_branch(sunlit_temperature[k], sunlit);
    const SurfaceEnergyElement b = solve_branch(shaded_temperature[k], shaded);
    if (mode == 1u) {
        converged[k] = a.converged != 0u && b.converged != 0u ? 1u : 0u;
        write_fluxes(k, sunlit, shaded);
        return;
    }
    const float t_sunlit = sunlit_temperature[k], t_shaded = shaded_temperature[k];
    precise float next_sunlit = damping * a.temperature + (1.0 - damping) * t_sunlit;
    precise float next_shaded = damping * b.temperature + (1.0 - damping) * t_shaded;
    precise float moved_sunlit = abs(next_sunlit - t_sunlit);
    precise float moved_shaded = abs(next_shaded - t_shaded);
    // The processor's std::max: the first unless it is less than the second.
    const float moved = moved_sunlit < moved_shaded ? moved_shaded : moved_sunlit;
    change[k] = moved;
    sunlit_temperature[k] = next_sunlit;
    shaded_temperature[k] = next_shaded;
    results[r] = next_sunlit;
    results[r + 1u] = next_shaded;
    write_fluxes(k, sunlit, shaded);
    converged[k] = a.converged != 0u && b.converged != 0u && convergence_tolerance > moved ? 1u : 0u;
}
