#pragma once
// The per-element arithmetic of the joint thermo-physiology solve, for the
// host sweep and the device kernels alike: the longwave an element absorbs
// from a radiation pass, the radiative source it publishes, and the solve (or
// evaluation) of its sunlit and shaded branches with their mixture. Float32
// in the order written (sums and fourth powers in double), so every backend
// gets the same bits.
//
// `Fields` is anything with the request's per-element arrays by name,
// indexable by element: the request's vectors or a device view's pointers.

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "common/closures/thermal_closure.h"
#include "common/device/host_device.h"
#include "common/physiology/joint_element_descriptor.h"
#include "common/physiology/leaf_energy_balance.h"
#include "common/physiology/surface_energy_element.h"

namespace tarn::backend {

// The joint solve's own leaf and surface iteration settings.
inline constexpr int32_t kJointBranchIterations = 20;
inline constexpr float kJointBranchTolerance = 0.01f;  // K (and ppm for the Jmax model's CO2 iteration)
inline constexpr uint8_t kJointNotALeaf = 255;
inline constexpr float kJointInvPi = 0.31830987f;

// The request's scalars a branch reads.
struct JointMicroclimate {
    float air_temperature, co2, relative_humidity, vapor_pressure, pressure, oxygen, wind_speed, damping;
};

template <class Request>
TARN_HOST_DEVICE JointMicroclimate joint_microclimate(const Request& r) {
    return {r.air_temperature, r.co2, r.relative_humidity, r.vapor_pressure, r.pressure, r.oxygen, r.wind_speed,
            r.damping};
}

struct JointBranchResult {
    float temperature;    // K, after the pass
    float an, gs, phi_f;  // 0 for a surface
    float absorbed_shortwave;
    float emitted_longwave, net_radiation, sensible_heat, latent_heat;  // at the balance temperature
    float temperature_change;                                           // K
    float energy_residual;                                              // W m-2
    float physiology_change;                                            // relative; 0 for a surface
    uint8_t converged;
};

// Both branches of one element and their sunlit-fraction mixtures.
struct JointElementPass {
    JointBranchResult sunlit, shaded;
    float temperature, an, gs, phi_f, net_radiation, sensible_heat, latent_heat, absorbed_shortwave, emitted_longwave;
    // The larger branch value, a NaN branch left out.
    float temperature_change, energy_residual, physiology_change;
    uint8_t converged;  // both branches
};

// Where a branch's previous net assimilation and conductance are kept.
struct JointBranchMemory {
    float& an;
    float& gs;
};

// |now - before| relative to the larger of |before| and |now|, at least 1e-6.
TARN_HOST_DEVICE inline float joint_relative_change(float now, float before) {
    return fabsf(now - before) / fmaxf(fabsf(before), fmaxf(fabsf(now), 1e-6f));
}

TARN_HOST_DEVICE inline float joint_mix(float f, float sunlit, float shaded) { return f * sunlit + (1.0f - f) * shaded; }

// (1 - f) Tsh^4 + f Tsun^4, in double precision.
TARN_HOST_DEVICE inline double joint_fourth_power_mix(double f, double sun, double shade) {
    return (1.0 - f) * (shade * shade) * (shade * shade) + f * (sun * sun) * (sun * sun);
}

// The fourth root as two square roots, which IEEE rounds alike everywhere
// (a library's pow may differ from a device's by an ulp).
TARN_HOST_DEVICE inline float joint_radiative_temperature(float f, float sun, float shade) {
    return static_cast<float>(sqrt(sqrt(joint_fourth_power_mix(f, sun, shade))));
}

// The longwave radiance of a turbid owner's leaves, W m-2 sr-1: none unless
// both of their temperatures emit (emitting_temperature), as an instance's
// leaves in the thermal image.
TARN_HOST_DEVICE inline float joint_instance_radiance(float f, float sun, float shade, float emissivity) {
    if (!emitting_temperature(sun) || !emitting_temperature(shade)) return 0.0f;
    return static_cast<float>(joint_fourth_power_mix(f, sun, shade)) *
           (emissivity * physiology::energy_constants::kStefanBoltzmann) * kJointInvPi;
}

// Longwave absorbed by a surface of the given emissivity: the top face, and
// the bottom face too when it has two sides.
TARN_HOST_DEVICE inline double joint_surface_absorbed(float emissivity, float sidedness, float top, float bottom) {
    return static_cast<double>(emissivity) * (top + (sidedness > 1.0f ? bottom : 0.0f));
}

// The area-weighted mean over the terrain primitives; 0 without area.
template <class Indices, class Areas, class Faces>
TARN_HOST_DEVICE float joint_terrain_absorbed(float emissivity, float sidedness, const Indices& indices, size_t count,
                                              const Areas& areas, const Faces& top, const Faces& bottom) {
    double absorbed = 0.0, area = 0.0;
    for (size_t j = 0; j < count; ++j) {
        const uint32_t q = indices[j];
        absorbed += areas[q] * joint_surface_absorbed(emissivity, sidedness, top[q], bottom[q]);
        area += areas[q];
    }
    return area > 0.0 ? static_cast<float>(absorbed / area) : 0.0f;
}

// The leaf-area weighted mean over an owner's samples [begin, end), whose
// pass results start at `first`; a leaf absorbs on both faces.
template <class Weight, class Faces>
TARN_HOST_DEVICE float joint_owner_absorbed(float emissivity, uint64_t begin, uint64_t end, uint64_t first,
                                            const Weight& weight, const Faces& top, const Faces& bottom) {
    double absorbed = 0.0, total = 0.0;
    for (uint64_t k = begin, s = first; k < end; ++k, ++s) {
        const double w = weight(k);
        absorbed += (static_cast<double>(top[s]) + bottom[s]) * w * emissivity;
        total += w;
    }
    return total > 0.0 ? static_cast<float>(absorbed / total) : 0.0f;
}

// 255 for an element that is not a leaf.
template <class Fields>
TARN_HOST_DEVICE uint8_t joint_formulation_code(const Fields& r, const physiology::JointElementDescriptor& e,
                                                size_t i) {
    return e.mode_code == physiology::kJointFarquharMode ? r.formulation[i] : kJointNotALeaf;
}

namespace joint_detail {

// The fluxes of one branch at its balance temperature.
struct BranchBalance {
    float temperature;
    float an = 0.0f, gs = 0.0f, phi_f = 0.0f;
    float emitted_longwave, net_radiation, sensible_heat, latent_heat;
    float physiology_change = 0.0f;
    uint8_t converged;
};

template <class Fields>
TARN_HOST_DEVICE BranchBalance leaf_branch(const Fields& r, const JointMicroclimate& m, size_t i,
                                           float absorbed_longwave, float temperature_before, float shortwave,
                                           float apar, bool solve, JointBranchMemory memory) {
    physiology::LeafInputs leaf;
    leaf.apar = apar;
    leaf.temperature = temperature_before;
    leaf.co2 = m.co2;
    leaf.relative_humidity = m.relative_humidity;
    leaf.pressure = m.pressure;
    leaf.oxygen = m.oxygen;
    leaf.vapor_pressure = m.vapor_pressure;
    leaf.vcmax25 = r.vcmax25[i];
    leaf.jmax25 = r.jmax25[i];
    leaf.rd25 = r.rd25[i];
    leaf.ball_berry_slope = r.ball_berry_slope[i];
    leaf.ball_berry_intercept = r.ball_berry_intercept[i];
    leaf.quantum_yield = r.quantum_yield[i];
    leaf.formulation = r.formulation[i];
    leaf.max_iterations = kJointBranchIterations;
    leaf.tolerance = kJointBranchTolerance;
    physiology::EnergyInputs energy{shortwave,       absorbed_longwave, m.air_temperature, m.vapor_pressure,
                                    m.pressure,      m.wind_speed,      r.emissivity[i],   r.sidedness[i],
                                    r.leaf_width[i], r.stomata_sides[i]};
    energy.aerodynamic_resistance = r.aerodynamic_resistance[i];
    const physiology::LeafEnergyResult e =
        solve ? physiology::solve_leaf_energy(leaf, energy) : physiology::evaluate_leaf_energy(leaf, energy);

    BranchBalance b;
    b.temperature = e.temperature;
    b.an = e.leaf.an;
    b.gs = e.leaf.gs;
    b.phi_f = e.leaf.phi_f;
    b.converged = e.leaf.converged != 0 ? 1 : 0;
    b.net_radiation = e.net_radiation;
    b.sensible_heat = e.sensible_heat;
    b.latent_heat = e.latent_heat;
    b.emitted_longwave = shortwave + absorbed_longwave - e.net_radiation;
    b.physiology_change = fmaxf(joint_relative_change(b.gs, memory.gs), joint_relative_change(b.an, memory.an));
    memory.an = b.an;
    memory.gs = b.gs;
    return b;
}

template <class Fields>
TARN_HOST_DEVICE BranchBalance surface_branch(const Fields& r, const JointMicroclimate& m, size_t i,
                                              float absorbed_longwave, float temperature_before, float shortwave,
                                              bool solve) {
    physiology::SurfaceEnergyInputs inputs{
        shortwave + absorbed_longwave, r.emissivity[i],  r.sidedness[i],   r.sensible_derivative[i],
        r.latent_coefficient[i],       r.ground_heat[i], m.air_temperature, m.vapor_pressure};
    inputs.ground_heat_fraction = r.ground_heat_fraction[i];
    const physiology::SurfaceEnergyElement s = physiology::surface_energy_element(
        true, temperature_before, inputs, {solve, kJointBranchIterations, kJointBranchTolerance});
    BranchBalance b;
    b.temperature = s.temperature;
    b.emitted_longwave = s.emitted_longwave;
    b.net_radiation = s.net_radiation;
    b.sensible_heat = s.sensible_heat;
    b.latent_heat = s.latent_heat;
    b.converged = solve ? s.converged : 1;
    return b;
}

}  // namespace joint_detail

// One branch of element i at the absorbed `longwave`, starting at
// temperature_before; `memory` is updated for a Farquhar leaf. A solving
// pass moves the temperature toward the balance, relaxed by the damping; an
// evaluating pass keeps it.
template <class Fields>
TARN_HOST_DEVICE JointBranchResult solve_joint_branch(const Fields& r, const JointMicroclimate& m, uint8_t mode_code,
                                                      size_t i, float longwave, float temperature_before,
                                                      float shortwave, float apar, bool solve,
                                                      JointBranchMemory memory) {
    const joint_detail::BranchBalance b =
        mode_code == physiology::kJointFarquharMode
            ? joint_detail::leaf_branch(r, m, i, longwave, temperature_before, shortwave, apar, solve, memory)
            : joint_detail::surface_branch(r, m, i, longwave, temperature_before, shortwave, solve);
    JointBranchResult out;
    out.temperature = solve ? temperature_before + m.damping * (b.temperature - temperature_before) : temperature_before;
    out.an = b.an;
    out.gs = b.gs;
    out.phi_f = b.phi_f;
    out.absorbed_shortwave = shortwave;
    out.emitted_longwave = b.emitted_longwave;
    out.net_radiation = b.net_radiation;
    out.sensible_heat = b.sensible_heat;
    out.latent_heat = b.latent_heat;
    out.temperature_change = fabsf(out.temperature - temperature_before);
    const float ground = r.ground_heat_fraction[i] * b.net_radiation + r.ground_heat[i];
    out.energy_residual = fabsf(b.net_radiation - b.sensible_heat - b.latent_heat - ground);
    out.physiology_change = b.physiology_change;
    out.converged = b.converged;
    return out;
}

// The branch temperatures, the sunlit fraction and each branch's memory of
// one dynamic element.
struct JointElementStart {
    float temperature_sunlit, temperature_shaded, sunlit_fraction;
    JointBranchMemory sunlit, shaded;
};

template <class Fields>
TARN_HOST_DEVICE JointElementPass solve_joint_element_pass(const Fields& r, const JointMicroclimate& m,
                                                           uint8_t mode_code, size_t i, float longwave,
                                                           const JointElementStart& start, bool solve) {
    JointElementPass p;
    p.sunlit = solve_joint_branch(r, m, mode_code, i, longwave, start.temperature_sunlit,
                                  r.absorbed_shortwave_sunlit[i], r.apar_sunlit[i], solve, start.sunlit);
    p.shaded = solve_joint_branch(r, m, mode_code, i, longwave, start.temperature_shaded,
                                  r.absorbed_shortwave_shaded[i], r.apar_shaded[i], solve, start.shaded);
    const JointBranchResult &sun = p.sunlit, &shade = p.shaded;
    const float f = start.sunlit_fraction;
    p.temperature = joint_mix(f, sun.temperature, shade.temperature);
    p.an = joint_mix(f, sun.an, shade.an);
    p.gs = joint_mix(f, sun.gs, shade.gs);
    p.phi_f = joint_mix(f, sun.phi_f, shade.phi_f);
    p.net_radiation = joint_mix(f, sun.net_radiation, shade.net_radiation);
    p.sensible_heat = joint_mix(f, sun.sensible_heat, shade.sensible_heat);
    p.latent_heat = joint_mix(f, sun.latent_heat, shade.latent_heat);
    p.absorbed_shortwave = joint_mix(f, sun.absorbed_shortwave, shade.absorbed_shortwave);
    p.emitted_longwave = joint_mix(f, sun.emitted_longwave, shade.emitted_longwave);
    p.temperature_change = fmaxf(sun.temperature_change, shade.temperature_change);
    p.energy_residual = fmaxf(sun.energy_residual, shade.energy_residual);
    p.physiology_change = fmaxf(sun.physiology_change, shade.physiology_change);
    p.converged = sun.converged != 0 && shade.converged != 0 ? 1 : 0;
    return p;
}

}  // namespace tarn::backend
