#version 460
// The joint thermo-physiology solve on the device, seven modes of one
// dispatch each:
//   0 publishes the thermal sources of the current temperatures (the port of
//     the primitive and instance sources and the turbid thermal emission of
//     the joint radiation stage), one invocation per element;
//   1 and 2 take each element's absorbed longwave from the radiation passes
//     and run the element sweep (the port of solve_joint_element and
//     solve_joint_elements), 1 solving, 2 only evaluating, one invocation per
//     element, the pass's maxima reduced into the status record;
//   3 writes the static-physiology state of the turbid domain's samples from
//     its radiation state and the owners' elements, one invocation per sample;
//   4 names, after a mode-1 or mode-2 dispatch, the element where each of the
//     pass's maxima was reached (the later one on a tie, as the sweep does),
//     one invocation per element;
//   5 finds the first face the radiation passes could not follow (the
//     primitives' pass, then the domain's samples), one invocation per face;
//   6 puts that face's fault word in its place in the status record, one
//     invocation.
// Double sums in the processor's order, rounded once to float.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

struct JointElement {
    uint representation;  // 0 mesh primitive, 1 turbid owner, 2 terrain
    uint mode;            // 3 the Farquhar leaf, any other a surface
    uint local_index;     // primitive, or owner of the turbid domain
    uint dynamic_flag;
};

layout(std430, binding = 0) readonly buffer Elements { JointElement elements[]; };
layout(std430, binding = 1) readonly buffer Emissivity { float emissivity[]; };
layout(std430, binding = 2) readonly buffer Sidedness { float sidedness[]; };
layout(std430, binding = 3) readonly buffer SensibleDerivative { float sensible_derivative[]; };
layout(std430, binding = 4) readonly buffer LatentCoefficient { float latent_coefficient[]; };
layout(std430, binding = 5) readonly buffer GroundHeat { float ground_heat[]; };
layout(std430, binding = 6) readonly buffer AbsorbedShortwave { float absorbed_shortwave_mixed[]; };
layout(std430, binding = 7) readonly buffer Apar { float apar_mixed[]; };
layout(std430, binding = 8) readonly buffer LeafWidth { float leaf_width[]; };
layout(std430, binding = 9) readonly buffer StomataSides { float stomata_sides[]; };
layout(std430, binding = 10) readonly buffer Vcmax25 { float vcmax25[]; };
layout(std430, binding = 11) readonly buffer Jmax25 { float jmax25[]; };
layout(std430, binding = 12) readonly buffer Rd25 { float rd25[]; };
layout(std430, binding = 13) readonly buffer BallBerrySlope { float ball_berry_slope[]; };
layout(std430, binding = 14) readonly buffer BallBerryIntercept { float ball_berry_intercept[]; };
layout(std430, binding = 15) readonly buffer QuantumYield { float quantum_yield[]; };
// 26 columns of n floats (column c at c * n).
layout(std430, binding = 16) buffer Values { float values[]; };
// Incident longwave per primitive face, and per turbid sample face.
layout(std430, binding = 17) readonly buffer SurfaceTop { float surface_top[]; };
layout(std430, binding = 18) readonly buffer SurfaceBottom { float surface_bottom[]; };
layout(std430, binding = 19) readonly buffer LeafTop { float leaf_top[]; };
layout(std430, binding = 20) readonly buffer LeafBottom { float leaf_bottom[]; };
// The domain's accepted samples, 24 words each, leaf area at word 8.
layout(std430, binding = 21) readonly buffer Samples { uint sample_words[]; };
// owner_count + 1 unsigned 64-bit sample offsets (low word first).
layout(std430, binding = 22) readonly buffer OwnerOffsets { uint owner_offset_words[]; };
layout(std430, binding = 23) readonly buffer TerrainPrimitives { uint terrain_primitives[]; };
layout(std430, binding = 24) readonly buffer PrimitiveAreas { float primitive_areas[]; };
layout(std430, binding = 25) readonly buffer TransportInstances { int transport_instance[]; };
layout(std430, binding = 26) buffer PrimitiveTemperature { float primitive_temperature[]; };
layout(std430, binding = 27) buffer PrimitiveEmissivity { float primitive_emissivity[]; };
layout(std430, binding = 28) buffer InstanceRadiance { float instance_radiance[]; };
layout(std430, binding = 29) buffer InstanceEmissivity { float instance_emissivity[]; };
layout(std430, binding = 30) buffer InstanceSunlit { float instance_sunlit_temperature[]; };
layout(std430, binding = 31) buffer InstanceShaded { float instance_shaded_temperature[]; };
layout(std430, binding = 32) buffer InstanceSunlitFraction { float instance_sunlit_fraction[]; };
// The record read back per pass: temperature change, energy residual and
// physiology change as float bits, 1 while every branch converged, then the
// index + 1 of the element naming each maximum (0: none) and the fault word
// of the first walk the radiation passes could not follow (0: none; all ones
// until mode 6 resolves it); after it, each element's three values of the
// pass, for mode 4.
layout(std430, binding = 33) buffer Status { uint status_words[]; };
layout(std430, binding = 34) readonly buffer ShortwaveSunlit { float shortwave_sunlit[]; };
layout(std430, binding = 35) readonly buffer ShortwaveShaded { float shortwave_shaded[]; };
layout(std430, binding = 36) readonly buffer AparSunlit { float apar_sunlit[]; };
layout(std430, binding = 37) readonly buffer AparShaded { float apar_shaded[]; };
// 32 planes of n_samples floats: 0 p_sun, 1 + f sunlit, 16 + f shaded, 31 leaf area.
layout(std430, binding = 38) readonly buffer Radiation { float radiation[]; };
layout(std430, binding = 39) readonly buffer OwnerElements { uint owner_element[]; };
layout(std430, binding = 40) writeonly buffer StagedState { float staged_state[]; };
// Bit 0 sunlit converged, bit 1 shaded converged.
layout(std430, binding = 41) writeonly buffer StagedConvergence { uint staged_convergence[]; };
layout(std430, binding = 42) readonly buffer Formulation { uint formulation[]; };
layout(std430, binding = 43) readonly buffer GroundHeatFraction { float ground_heat_fraction[]; };
layout(std430, binding = 44) readonly buffer AerodynamicResistance { float aerodynamic_resistance[]; };

layout(push_constant) uniform JointThermoPhysiologyPushConstants {
    uint mode;
    uint n_elements;
    uint n_owners;
    uint n_terrain;
    uint n_primitives;
    uint n_instances;
    uint inner_iterations;
    uint n_samples;
    float air_temperature;
    float co2;
    float relative_humidity;
    float vapor_pressure;
    float pressure;
    float wind_speed;
    float damping;
    float oxygen;
};

#include "linear_index.glsl"
#include "table_entry.glsl"
#include "double_math.glsl"
#include "emitting_temperature.glsl"
#include "leaf_physiology.glsl"
#include "surface_energy.glsl"
#include "turbid_sample_owner.glsl"

const uint kMeshPrimitive = 0u, kTurbidOwner = 1u, kTerrain = 2u;
const uint kFarquharMode = 3u;
const uint kNotALeaf = 255u;
const float kBranchTolerance = 0.01;  // K (and ppm for the Jmax model's CO2 iteration)
const float kInvPi = 0.31830987;
const uint kSampleWords = 24u;
const uint kWorstWords = 4u, kFaultWord = 7u, kElementWords = 8u;
const uint kNoFace = 0xFFFFFFFFu;

const uint kTemperature = 0u, kAn = 1u, kGs = 2u, kAbsorbedLongwave = 3u, kNetRadiation = 4u, kSensible = 5u,
           kLatent = 6u, kSunlitFraction = 7u, kTemperatureSunlit = 8u, kTemperatureShaded = 9u, kAnSunlit = 10u,
           kAnShaded = 11u, kGsSunlit = 12u, kGsShaded = 13u, kNetSunlit = 14u, kNetShaded = 15u,
           kSensibleSunlit = 16u, kSensibleShaded = 17u, kLatentSunlit = 18u, kLatentShaded = 19u, kPhiF = 20u,
           kPhiFSunlit = 21u, kPhiFShaded = 22u, kAbsorbedShortwave = 23u, kEmittedLongwave = 24u,
           kFormulationCode = 25u;

float column(uint c, uint i) { return values[c * n_elements + i]; }
void put(uint c, uint i, float v) { values[c * n_elements + i] = v; }

// ---- Mode 0: thermal sources ------------------------------------------------

// (1 - f) Tsh^4 + f Tsun^4 of element i, in double precision.
double fourth_power_mix(uint i) {
    const double f = double(column(kSunlitFraction, i));
    const double sun = double(column(kTemperatureSunlit, i)), shade = double(column(kTemperatureShaded, i));
    precise double m = (1.0lf - f) * (shade * shade) * (shade * shade) + f * (sun * sun) * (sun * sun);
    return m;
}

float radiative_temperature(uint i) { return float(sqrt(sqrt(fourth_power_mix(i)))); }

bool first_terrain_element(uint i) {
    for (uint j = 0u; j < i; ++j)
        if (elements[j].representation == kTerrain) return false;
    return true;
}

void publish_sources(uint i) {
    const JointElement e = elements[i];
    if (e.representation == kMeshPrimitive) {
        primitive_temperature[e.local_index] = radiative_temperature(i);
        primitive_emissivity[e.local_index] = emissivity[i];
    } else if (e.representation == kTerrain) {
        if (!first_terrain_element(i)) return;
        const float t = radiative_temperature(i);
        for (uint q = 0u; q < n_terrain; ++q) {
            primitive_temperature[terrain_primitives[q]] = t;
            primitive_emissivity[terrain_primitives[q]] = emissivity[i];
        }
    } else if (e.representation == kTurbidOwner && table_has_entry(transport_instance[i], n_instances)) {
        const uint k = uint(transport_instance[i]);
        instance_sunlit_temperature[k] = column(kTemperatureSunlit, i);
        instance_shaded_temperature[k] = column(kTemperatureShaded, i);
        instance_sunlit_fraction[k] = column(kSunlitFraction, i);
        instance_emissivity[k] = emissivity[i];
        // None unless both temperatures emit (the processor's joint_instance_radiance).
        const bool emits = emitting_temperature(column(kTemperatureSunlit, i)) &&
                           emitting_temperature(column(kTemperatureShaded, i));
        precise float radiance = float(fourth_power_mix(i)) * (emissivity[i] * kLeafStefanBoltzmann) * kInvPi;
        instance_radiance[k] = emits ? radiance : 0.0;
    }
}

// ---- Modes 1 and 2: absorbed longwave and the element sweep ---------------

// Longwave absorbed by a surface: the top face, and the bottom face too when
// it has two sides.
double surface_absorbed(uint i, uint p) {
    precise float incident = surface_top[p] + (sidedness[i] > 1.0 ? surface_bottom[p] : 0.0);
    return double(emissivity[i]) * double(incident);
}

float sample_weight(uint k) { return uintBitsToFloat(sample_words[k * kSampleWords + 8u]); }

// An element of another representation takes no part in the radiation: it absorbs nothing.
float absorbed_longwave(uint i) {
    const JointElement e = elements[i];
    if (e.representation == kMeshPrimitive) return float(surface_absorbed(i, e.local_index));
    precise double absorbed = 0.0lf, weight = 0.0lf;
    if (e.representation == kTerrain) {
        // The area-weighted mean over the terrain primitives.
        for (uint t = 0u; t < n_terrain; ++t) {
            const uint q = terrain_primitives[t];
            absorbed += double(primitive_areas[q]) * surface_absorbed(i, q);
            weight += double(primitive_areas[q]);
        }
    } else if (e.representation == kTurbidOwner) {
        // Leaf-area weighted over the owner's samples; a leaf absorbs on both faces.
        const uint o = e.local_index;
        for (uint k = owner_offset(o); k < owner_offset(o + 1u); ++k) {
            const double w = double(sample_weight(k));
            absorbed += (double(leaf_top[k]) + double(leaf_bottom[k])) * w * double(emissivity[i]);
            weight += w;
        }
    }
    return weight > 0.0lf ? float(absorbed / weight) : 0.0;
}

struct BranchBalance {
    float temperature;
    float an, gs, phi_f;
    float emitted_longwave, net_radiation, sensible_heat, latent_heat;
    float physiology_change;
    uint converged;
};

// |now - before| relative to the larger of |before| and |now|, at least 1e-6.
float relative_change(float now, float before) {
    precise float moved = abs(now - before);
    return leaf_divide(moved, leaf_fmax(abs(before), leaf_fmax(abs(now), 1e-6)));
}

BranchBalance leaf_branch(uint i, float longwave, float temperature_before, float shortwave, float apar, bool solve,
                          float previous_an, float previous_gs) {
    LeafInputs leaf;
    leaf.apar = apar;
    leaf.temperature = temperature_before;
    leaf.co2 = co2;
    leaf.relative_humidity = relative_humidity;
    leaf.pressure = pressure;
    leaf.oxygen = oxygen;
    leaf.vapor_pressure = vapor_pressure;
    leaf.vcmax25 = vcmax25[i];
    leaf.jmax25 = jmax25[i];
    leaf.rd25 = rd25[i];
    leaf.ball_berry_slope = ball_berry_slope[i];
    leaf.ball_berry_intercept = ball_berry_intercept[i];
    leaf.quantum_yield = quantum_yield[i];
    leaf.formulation = formulation[i];
    leaf.max_iterations = int(inner_iterations);
    leaf.tolerance = kBranchTolerance;
    const LeafEnergyInputs energy =
        LeafEnergyInputs(shortwave, longwave, air_temperature, vapor_pressure, pressure, wind_speed, emissivity[i],
                         sidedness[i], leaf_width[i], stomata_sides[i], aerodynamic_resistance[i]);
    const LeafEnergyResult r = solve ? solve_leaf_energy(leaf, energy) : evaluate_leaf_energy(leaf, energy);
    BranchBalance b;
    b.temperature = r.temperature;
    b.an = r.leaf.an;
    b.gs = r.leaf.gs;
    b.phi_f = r.leaf.phi_f;
    b.converged = r.leaf.converged != 0u ? 1u : 0u;
    b.net_radiation = r.net_radiation;
    b.sensible_heat = r.sensible_heat;
    b.latent_heat = r.latent_heat;
    precise float emitted = shortwave + longwave - r.net_radiation;
    b.emitted_longwave = emitted;
    b.physiology_change = leaf_fmax(relative_change(b.gs, previous_gs), relative_change(b.an, previous_an));
    return b;
}

BranchBalance surface_branch(uint i, float longwave, float temperature_before, float shortwave, bool solve) {
    SurfaceEnergyInputs inputs;
    precise float absorbed = shortwave + longwave;
    inputs.absorbed = absorbed;
    inputs.emissivity = emissivity[i];
    inputs.sidedness = sidedness[i];
    inputs.sensible_derivative = sensible_derivative[i];
    inputs.latent_coefficient = latent_coefficient[i];
    inputs.ground_heat = ground_heat[i];
    inputs.air_temperature = air_temperature;
    inputs.vapor_pressure = vapor_pressure;
    inputs.ground_heat_fraction = ground_heat_fraction[i];
    const SurfaceEnergyElement s =
        surface_energy_element(temperature_before, inputs, solve, int(inner_iterations), kBranchTolerance);
    BranchBalance b;
    b.temperature = s.temperature;
    b.an = 0.0;
    b.gs = 0.0;
    b.phi_f = 0.0;
    b.emitted_longwave = s.emitted_longwave;
    b.net_radiation = s.net_radiation;
    b.sensible_heat = s.sensible_heat;
    b.latent_heat = s.latent_heat;
    b.physiology_change = 0.0;
    b.converged = solve ? s.converged : 1u;
    return b;
}

struct JointBranch {
    BranchBalance balance;
    float temperature;  // after the pass
    float temperature_change;
    float energy_residual;
};

JointBranch joint_branch(uint i, float longwave, float temperature_before, float shortwave, float apar, bool solve,
                         float previous_an, float previous_gs) {
    JointBranch result;
    result.balance = elements[i].mode == kFarquharMode
                      ? leaf_branch(i, longwave, temperature_before, shortwave, apar, solve, previous_an, previous_gs)
                      : surface_branch(i, longwave, temperature_before, shortwave, solve);
    const BranchBalance b = result.balance;
    precise float damped = temperature_before + damping * (b.temperature - temperature_before);
    result.temperature = solve ? damped : temperature_before;
    precise float moved = abs(result.temperature - temperature_before);
    result.temperature_change = moved;
    precise float ground = ground_heat_fraction[i] * b.net_radiation + ground_heat[i];
    precise float residual = abs(b.net_radiation - b.sensible_heat - b.latent_heat - ground);
    result.energy_residual = residual;
    return result;
}

float mix_branches(float f, float sunlit, float shaded) {
    precise float m = f * sunlit + (1.0 - f) * shaded;
    return m;
}

// Raises status word w to element i's `value`, kept for mode 4; a NaN
// leaves it. The values are never negative, so their bits order as the
// floats do.
void reduce(uint w, uint i, float value) {
    status_words[kElementWords + 3u * i + w] = floatBitsToUint(value);
    if (!leaf_is_nan(value)) atomicMax(status_words[w], floatBitsToUint(value));
}

// An element whose value equals a pass maximum bids for naming it; the
// largest index wins, the sweep's last element to reach it. A NaN never
// equals the maximum's bits, which are never a NaN's.
void name_worst(uint i) {
    if (elements[i].dynamic_flag == 0u) return;
    for (uint w = 0u; w < 3u; ++w)
        if (status_words[kElementWords + 3u * i + w] == status_words[w])
            atomicMax(status_words[kWorstWords + w], i + 1u);
}

void sweep_element(uint i, bool solve) {
    const JointElement e = elements[i];
    put(kFormulationCode, i, float(e.mode == kFarquharMode ? formulation[i] : kNotALeaf));
    const float longwave = absorbed_longwave(i);
    put(kAbsorbedLongwave, i, longwave);
    if (e.dynamic_flag == 0u) return;
    const JointBranch sun = joint_branch(i, longwave, column(kTemperatureSunlit, i), shortwave_sunlit[i],
                                         apar_sunlit[i], solve, column(kAnSunlit, i), column(kGsSunlit, i));
    const JointBranch shade = joint_branch(i, longwave, column(kTemperatureShaded, i), shortwave_shaded[i],
                                           apar_shaded[i], solve, column(kAnShaded, i), column(kGsShaded, i));
    const BranchBalance a = sun.balance, b = shade.balance;
    put(kTemperatureSunlit, i, sun.temperature);
    put(kTemperatureShaded, i, shade.temperature);
    put(kAnSunlit, i, a.an);
    put(kAnShaded, i, b.an);
    put(kGsSunlit, i, a.gs);
    put(kGsShaded, i, b.gs);
    put(kPhiFSunlit, i, a.phi_f);
    put(kPhiFShaded, i, b.phi_f);
    put(kNetSunlit, i, a.net_radiation);
    put(kNetShaded, i, b.net_radiation);
    put(kSensibleSunlit, i, a.sensible_heat);
    put(kSensibleShaded, i, b.sensible_heat);
    put(kLatentSunlit, i, a.latent_heat);
    put(kLatentShaded, i, b.latent_heat);

    const float f = column(kSunlitFraction, i);
    put(kTemperature, i, mix_branches(f, sun.temperature, shade.temperature));
    put(kAn, i, mix_branches(f, a.an, b.an));
    put(kGs, i, mix_branches(f, a.gs, b.gs));
    put(kPhiF, i, mix_branches(f, a.phi_f, b.phi_f));
    put(kNetRadiation, i, mix_branches(f, a.net_radiation, b.net_radiation));
    put(kSensible, i, mix_branches(f, a.sensible_heat, b.sensible_heat));
    put(kLatent, i, mix_branches(f, a.latent_heat, b.latent_heat));
    put(kAbsorbedShortwave, i, mix_branches(f, shortwave_sunlit[i], shortwave_shaded[i]));
    put(kEmittedLongwave, i, mix_branches(f, a.emitted_longwave, b.emitted_longwave));

    // The larger branch value, a NaN branch left out.
    reduce(0u, i, leaf_fmax(sun.temperature_change, shade.temperature_change));
    reduce(1u, i, leaf_fmax(sun.energy_residual, shade.energy_residual));
    reduce(2u, i, leaf_fmax(a.physiology_change, b.physiology_change));
    if (a.converged == 0u || b.converged == 0u) atomicAnd(status_words[3], 0u);
}

// ---- Modes 5 and 6: the transport's fault words -------------------------------

// A walk that could not be followed leaves its fault word, negated, in the
// face's absorbed top: primitives first, then the domain's samples.
float absorbed_top_of_face(uint k) {
    return table_has_entry(k, n_primitives) ? surface_top[k] : leaf_top[k - n_primitives];
}

void find_fault(uint k) {
    if (k < n_primitives + n_samples && absorbed_top_of_face(k) < 0.0) atomicMin(status_words[kFaultWord], k);
}

void resolve_fault() {
    const uint k = status_words[kFaultWord];
    status_words[kFaultWord] = k == kNoFace ? 0u : uint(-absorbed_top_of_face(k));
}

// ---- Mode 3: the turbid static-physiology state ----------------------------

const uint kSunlitPlane = 1u, kShadedPlane = 16u, kPlanes = 32u;
const uint kFieldTemperature = 6u, kFieldAn = 7u, kFieldGs = 8u, kFieldPhiF = 10u;

void stage_sample(uint k) {
    const uint e = owner_element[owner_of_sample(k, n_owners)];
    // The radiation state carried over, the owner's branch values over it.
    for (uint p = 0u; p < kPlanes; ++p) staged_state[p * n_samples + k] = radiation[p * n_samples + k];
    staged_state[k] = column(kSunlitFraction, e);
    const uint branch[2] = uint[2](kSunlitPlane, kShadedPlane);
    const uint offset[2] = uint[2](0u, 1u);  // shaded column follows the sunlit one
    for (uint s = 0u; s < 2u; ++s) {
        const uint base = branch[s] * n_samples + k;
        staged_state[base + kFieldTemperature * n_samples] = column(kTemperatureSunlit + offset[s], e);
        staged_state[base + kFieldAn * n_samples] = column(kAnSunlit + offset[s], e);
        staged_state[base + kFieldGs * n_samples] = column(kGsSunlit + offset[s], e);
        staged_state[base + kFieldPhiF * n_samples] = column(kPhiFSunlit + offset[s], e);
    }
    staged_convergence[k] = 3u;
}

void main() {
    const uint i = linear_invocation_index();
    if (mode == 3u) {
        if (i < n_samples) stage_sample(i);
        return;
    }
    if (mode == 5u) {
        find_fault(i);
        return;
    }
    if (mode == 6u) {
        if (i == 0u) resolve_fault();
        return;
    }
    if (i >= n_elements) return;
    if (mode == 0u) publish_sources(i);
    else if (mode == 4u) name_worst(i);
    else sweep_element(i, mode == 1u);
}
