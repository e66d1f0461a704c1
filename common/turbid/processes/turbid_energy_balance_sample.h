#pragma once
// The energy balance of one turbid leaf-area sample and of one owner's
// emission: the branch solves, the damped update and the fluxes of a pass,
// the absorbed longwave, and the leaf-area mean emission an owner's
// instance radiates. Host-device, so that a device solves the processor's
// samples bit for bit.

#include <cmath>
#include <cstdint>

#include "common/closures/thermal_closure.h"
#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/physiology/surface_energy_element.h"
#include "common/process/turbid_energy_balance_request.h"

namespace tarn::backend {

// The absorbed shortwave of the two branches of one sample.
struct TurbidEnergyBalanceBranchFluxes {
    float sunlit = 0.0f;
    float shaded = 0.0f;
};

struct TurbidEnergyBalanceSampleResult {
    float temperature_sunlit = 0.0f;  // K
    float temperature_shaded = 0.0f;  // K
    float absorbed_longwave = 0.0f;   // W m-2, both faces
    float sensible_heat_sunlit = 0.0f;
    float sensible_heat_shaded = 0.0f;
    float latent_heat_sunlit = 0.0f;
    float latent_heat_shaded = 0.0f;
    float emitted_longwave_sunlit = 0.0f;
    float emitted_longwave_shaded = 0.0f;
    uint8_t converged = 0;
};

// What a pass reads of the request.
struct TurbidEnergyBalanceSettings {
    float air_temperature = 0.0f;  // K
    float vapor_pressure = 0.0f;
    float damping = 0.0f;
    float convergence_tolerance = 0.0f;
    int32_t newton_max_iterations = 0;
    float newton_tolerance = 0.0f;
};

// The budget of one branch of an owner's leaf that absorbs `absorbed`
// (shortwave and longwave, W m-2).
TARN_HOST_DEVICE inline physiology::SurfaceEnergyInputs turbid_leaf_energy_inputs(
    const TurbidEnergyBalanceSettings& r, const TurbidEnergyBalanceOwnerParameters& o, float absorbed) {
    physiology::SurfaceEnergyInputs in;
    in.absorbed = absorbed;
    in.emissivity = o.emissivity;
    in.sidedness = o.sidedness;
    in.sensible_derivative = o.sensible_derivative;
    in.latent_coefficient = o.latent_coefficient;
    in.ground_heat = o.ground_heat;
    in.air_temperature = r.air_temperature;
    in.vapor_pressure = r.vapor_pressure;
    in.ground_heat_fraction = o.ground_heat_fraction;
    return in;
}

// The Newton solve of one branch from `temperature`: steps of at most 20 K,
// iterates kept in [200, 350] K (NaN takes a bound), converged only by a step
// below the tolerance that the range did not cut.
TARN_HOST_DEVICE inline physiology::SurfaceEnergyElement solve_turbid_leaf_temperature(
    const TurbidEnergyBalanceSettings& r, const physiology::SurfaceEnergyInputs& inputs, float temperature) {
    return physiology::surface_energy_element(true, temperature, inputs, {true, r.newton_max_iterations, r.newton_tolerance});
}

// The fluxes of a branch at `temperature`, without solving.
TARN_HOST_DEVICE inline physiology::SurfaceEnergyElement turbid_leaf_energy_fluxes(
    const physiology::SurfaceEnergyInputs& inputs, float temperature) {
    return physiology::surface_energy_element(true, temperature, inputs, {false, 0, 0.0f});
}

// The budget terms of both branches at temperatures sunlit and shaded.
TARN_HOST_DEVICE inline void write_turbid_branch_fluxes(const physiology::SurfaceEnergyInputs& sunlit_inputs,
                                                        const physiology::SurfaceEnergyInputs& shaded_inputs,
                                                        float sunlit, float shaded, TurbidEnergyBalanceSampleResult& s) {
    const physiology::SurfaceEnergyElement a = turbid_leaf_energy_fluxes(sunlit_inputs, sunlit);
    const physiology::SurfaceEnergyElement b = turbid_leaf_energy_fluxes(shaded_inputs, shaded);
    s.sensible_heat_sunlit = a.sensible_heat;
    s.sensible_heat_shaded = b.sensible_heat;
    s.latent_heat_sunlit = a.latent_heat;
    s.latent_heat_shaded = b.latent_heat;
    s.emitted_longwave_sunlit = a.emitted_longwave;
    s.emitted_longwave_shaded = b.emitted_longwave;
}

// One pass on one sample whose leaf absorbs s.absorbed_longwave and
// `shortwave`: an inactive owner's sample keeps its temperatures and counts
// as converged; an active one's branches are solved from the current
// temperatures (sunlit, shaded), moved by the damping towards the results,
// and their fluxes taken there. `change` is the larger temperature move.
TARN_HOST_DEVICE inline void solve_turbid_energy_balance_sample(const TurbidEnergyBalanceSettings& r,
                                                                const TurbidEnergyBalanceOwnerParameters& owner,
                                                                TurbidEnergyBalanceBranchFluxes shortwave,
                                                                float& sunlit, float& shaded,
                                                                TurbidEnergyBalanceSampleResult& s, float& change) {
    change = 0.0f;
    if (owner.active == 0) {
        s.converged = 1;
        s.temperature_sunlit = sunlit;
        s.temperature_shaded = shaded;
        return;
    }
    const auto sunlit_inputs = turbid_leaf_energy_inputs(r, owner, s.absorbed_longwave + shortwave.sunlit);
    const auto shaded_inputs = turbid_leaf_energy_inputs(r, owner, s.absorbed_longwave + shortwave.shaded);
    const physiology::SurfaceEnergyElement a = solve_turbid_leaf_temperature(r, sunlit_inputs, sunlit);
    const physiology::SurfaceEnergyElement b = solve_turbid_leaf_temperature(r, shaded_inputs, shaded);
    const float next_sunlit = r.damping * a.temperature + (1.0f - r.damping) * sunlit;
    const float next_shaded = r.damping * b.temperature + (1.0f - r.damping) * shaded;
    const float move_sunlit = std::fabs(next_sunlit - sunlit), move_shaded = std::fabs(next_shaded - shaded);
    change = move_sunlit < move_shaded ? move_shaded : move_sunlit;  // std::max's rule
    sunlit = s.temperature_sunlit = next_sunlit;
    shaded = s.temperature_shaded = next_shaded;
    write_turbid_branch_fluxes(sunlit_inputs, shaded_inputs, sunlit, shaded, s);
    s.converged = a.converged != 0 && b.converged != 0 && r.convergence_tolerance > change ? 1 : 0;
}

// The closing pass on one sample: an active owner's sample converges when
// both branches close their budgets at the final temperatures, which stay,
// and takes its fluxes there; an inactive owner's is left as it is.
TARN_HOST_DEVICE inline void close_turbid_energy_balance_sample(const TurbidEnergyBalanceSettings& r,
                                                                const TurbidEnergyBalanceOwnerParameters& owner,
                                                                TurbidEnergyBalanceBranchFluxes shortwave,
                                                                float sunlit, float shaded,
                                                                TurbidEnergyBalanceSampleResult& s) {
    if (owner.active == 0) return;
    const auto sunlit_inputs = turbid_leaf_energy_inputs(r, owner, s.absorbed_longwave + shortwave.sunlit);
    const auto shaded_inputs = turbid_leaf_energy_inputs(r, owner, s.absorbed_longwave + shortwave.shaded);
    const bool closes = solve_turbid_leaf_temperature(r, sunlit_inputs, sunlit).converged != 0 &&
                        solve_turbid_leaf_temperature(r, shaded_inputs, shaded).converged != 0;
    s.converged = closes ? 1 : 0;
    write_turbid_branch_fluxes(sunlit_inputs, shaded_inputs, sunlit, shaded, s);
}

// The longwave a leaf absorbs on both faces: the owner's emissivity of what
// reaches them.
TARN_HOST_DEVICE inline float turbid_absorbed_longwave(float top, float bottom, float emissivity) {
    return (top + bottom) * emissivity;
}

// The emission sums run in double precision with the exact constant.
inline constexpr double kTurbidStefanBoltzmann = 5.670374419e-8;

// The leaf-area mean longwave radiance of an owner's samples begin..end:
// s.weight(k), s.p_sun(k), s.sunlit(k) and s.shaded(k) (temperatures); 0
// without leaf area. A sample emits only where both of its temperatures emit
// (emitting_temperature); its leaf area counts either way.
template <class Samples>
TARN_HOST_DEVICE inline float turbid_owner_emission(uint64_t begin, uint64_t end, const Samples& s, float emissivity) {
    double weight = 0.0, emitted = 0.0;
    for (uint64_t k = begin; k < end; ++k) {
        const double w = s.weight(k), p = s.p_sun(k), sun = s.sunlit(k), shade = s.shaded(k);
        weight += w;
        if (!emitting_temperature(s.sunlit(k)) || !emitting_temperature(s.shaded(k))) continue;
        emitted += w * emissivity * kTurbidStefanBoltzmann *
                   ((1.0 - p) * (shade * shade) * (shade * shade) + p * (sun * sun) * (sun * sun));
    }
    return weight > 0.0 ? static_cast<float>(emitted / weight * kInvPi) : 0.0f;
}

}  // namespace tarn::backend
