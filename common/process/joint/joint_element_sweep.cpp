#include "common/process/joint/joint_element_sweep.h"

#include <cmath>

#include "common/physiology/leaf_energy_balance.h"
#include "common/physiology/surface_energy_element.h"

namespace tarn::backend {
namespace {

using physiology::kJointFarquharMode;

// The joint solve's own leaf and surface iteration settings.
constexpr int32_t kBranchIterations = 20;
constexpr float kBranchTolerance = 0.01f;  // K (and ppm for the Jmax model's CO2 iteration)
constexpr uint8_t kNotALeaf = 255;

// The fluxes of one branch at its balance temperature.
struct BranchBalance {
    float temperature;
    float an = 0.0f, gs = 0.0f, phi_f = 0.0f;
    float emitted_longwave, net_radiation, sensible_heat, latent_heat;
    float physiology_change = 0.0f;
    uint8_t converged;
};

// |now - before| relative to the larger of |before| and |now|, at least 1e-6.
float relative_change(float now, float before) {
    return std::fabs(now - before) / std::fmax(std::fabs(before), std::fmax(std::fabs(now), 1e-6f));
}

BranchBalance leaf_branch(const backend::OwnedJointThermoPhysiologyRequest& r, std::size_t i, float absorbed_longwave,
                          float temperature_before, float shortwave, float apar, bool solve, float& previous_an,
                          float& previous_gs) {
    physiology::LeafInputs leaf;
    leaf.apar = apar;
    leaf.temperature = temperature_before;
    leaf.co2 = r.co2;
    leaf.relative_humidity = r.relative_humidity;
    leaf.pressure = r.pressure;
    leaf.oxygen = r.oxygen;
    leaf.vapor_pressure = r.vapor_pressure;
    leaf.vcmax25 = r.vcmax25[i];
    leaf.jmax25 = r.jmax25[i];
    leaf.rd25 = r.rd25[i];
    leaf.ball_berry_slope = r.ball_berry_slope[i];
    leaf.ball_berry_intercept = r.ball_berry_intercept[i];
    leaf.quantum_yield = r.quantum_yield[i];
    leaf.formulation = r.formulation[i];
    leaf.max_iterations = kBranchIterations;
    leaf.tolerance = kBranchTolerance;
    physiology::EnergyInputs energy{shortwave,       absorbed_longwave, r.air_temperature, r.vapor_pressure,
                                    r.pressure,      r.wind_speed,      r.emissivity[i],   r.sidedness[i],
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
    b.physiology_change = std::fmax(relative_change(b.gs, previous_gs), relative_change(b.an, previous_an));
    previous_an = b.an;
    previous_gs = b.gs;
    return b;
}

BranchBalance surface_branch(const backend::OwnedJointThermoPhysiologyRequest& r, std::size_t i,
                             float absorbed_longwave, float temperature_before, float shortwave, bool solve) {
    physiology::SurfaceEnergyInputs inputs{
        shortwave + absorbed_longwave, r.emissivity[i],  r.sidedness[i],    r.sensible_derivative[i],
        r.latent_coefficient[i],       r.ground_heat[i], r.air_temperature, r.vapor_pressure};
    inputs.ground_heat_fraction = r.ground_heat_fraction[i];
    const physiology::SurfaceEnergyElement s = physiology::surface_energy_element(
        true, temperature_before, inputs, {solve, kBranchIterations, kBranchTolerance});
    BranchBalance b;
    b.temperature = s.temperature;
    b.emitted_longwave = s.emitted_longwave;
    b.net_radiation = s.net_radiation;
    b.sensible_heat = s.sensible_heat;
    b.latent_heat = s.latent_heat;
    b.converged = solve ? s.converged : 1;
    return b;
}

// Raises `max` to `value` and names `id` where `value` reaches it; a NaN
// does neither, an infinity does both.
void reduce(float value, uint64_t id, float& max, uint64_t& worst) {
    if (value > max) max = value;
    if (value == max) worst = id;
}

float mix(float f, float sunlit, float shaded) { return f * sunlit + (1.0f - f) * shaded; }

}  // namespace

JointBranchResult solve_joint_element(const JointSweepContext& context, std::size_t i, float& previous_an,
                                      float& previous_gs, float temperature_before, float shortwave, float apar,
                                      bool solve) noexcept {
    const backend::OwnedJointThermoPhysiologyRequest& r = context.request;
    const float longwave = context.state.absorbed_longwave[i];
    const BranchBalance b =
        r.elements[i].mode_code == kJointFarquharMode
            ? leaf_branch(r, i, longwave, temperature_before, shortwave, apar, solve, previous_an, previous_gs)
            : surface_branch(r, i, longwave, temperature_before, shortwave, solve);
    JointBranchResult out;
    out.temperature =
        solve ? temperature_before + r.damping * (b.temperature - temperature_before) : temperature_before;
    out.an = b.an;
    out.gs = b.gs;
    out.phi_f = b.phi_f;
    out.absorbed_shortwave = shortwave;
    out.emitted_longwave = b.emitted_longwave;
    out.net_radiation = b.net_radiation;
    out.sensible_heat = b.sensible_heat;
    out.latent_heat = b.latent_heat;
    out.temperature_change = std::fabs(out.temperature - temperature_before);
    const float ground = r.ground_heat_fraction[i] * b.net_radiation + r.ground_heat[i];
    out.energy_residual = std::fabs(b.net_radiation - b.sensible_heat - b.latent_heat - ground);
    out.physiology_change = b.physiology_change;
    out.converged = b.converged;
    return out;
}

JointSweepStatus solve_joint_elements(const JointSweepContext& context, bool solve) noexcept {
    const backend::OwnedJointThermoPhysiologyRequest& r = context.request;
    backend::JointThermoPhysiologyState& s = context.state;
    JointPhysiologyMemory& m = context.memory;
    JointSweepStatus status;
    for (std::size_t i = 0; i < r.element_count; ++i) {
        const physiology::JointElementDescriptor& e = r.elements[i];
        s.formulation_codes[i] = e.mode_code == kJointFarquharMode ? r.formulation[i] : kNotALeaf;
        if (!e.dynamic) continue;
        const JointBranchResult sun =
            solve_joint_element(context, i, m.an_sunlit[i], m.gs_sunlit[i], s.temperature_sunlit[i],
                                r.absorbed_shortwave_sunlit[i], r.apar_sunlit[i], solve);
        const JointBranchResult shade =
            solve_joint_element(context, i, m.an_shaded[i], m.gs_shaded[i], s.temperature_shaded[i],
                                r.absorbed_shortwave_shaded[i], r.apar_shaded[i], solve);
        s.temperature_sunlit[i] = sun.temperature;
        s.temperature_shaded[i] = shade.temperature;
        s.an_sunlit[i] = sun.an;
        s.an_shaded[i] = shade.an;
        s.gs_sunlit[i] = sun.gs;
        s.gs_shaded[i] = shade.gs;
        s.phi_f_sunlit[i] = sun.phi_f;
        s.phi_f_shaded[i] = shade.phi_f;
        s.net_radiation_sunlit[i] = sun.net_radiation;
        s.net_radiation_shaded[i] = shade.net_radiation;
        s.sensible_heat_sunlit[i] = sun.sensible_heat;
        s.sensible_heat_shaded[i] = shade.sensible_heat;
        s.latent_heat_sunlit[i] = sun.latent_heat;
        s.latent_heat_shaded[i] = shade.latent_heat;

        const float f = s.sunlit_fraction[i];
        s.temperature[i] = mix(f, sun.temperature, shade.temperature);
        s.an[i] = mix(f, sun.an, shade.an);
        s.gs[i] = mix(f, sun.gs, shade.gs);
        s.phi_f[i] = mix(f, sun.phi_f, shade.phi_f);
        s.net_radiation[i] = mix(f, sun.net_radiation, shade.net_radiation);
        s.sensible_heat[i] = mix(f, sun.sensible_heat, shade.sensible_heat);
        s.latent_heat[i] = mix(f, sun.latent_heat, shade.latent_heat);
        s.absorbed_shortwave[i] = mix(f, sun.absorbed_shortwave, shade.absorbed_shortwave);
        s.emitted_longwave[i] = mix(f, sun.emitted_longwave, shade.emitted_longwave);

        // The larger branch value, a NaN branch left out.
        const uint64_t id = e.stable_id;
        reduce(std::fmax(sun.temperature_change, shade.temperature_change), id, status.max_temperature_change,
               status.worst_temperature_element);
        reduce(std::fmax(sun.energy_residual, shade.energy_residual), id, status.max_energy_residual,
               status.worst_energy_element);
        reduce(std::fmax(sun.physiology_change, shade.physiology_change), id, status.max_physiology_change,
               status.worst_physiology_element);
        if (sun.converged == 0 || shade.converged == 0) status.converged = 0;
    }
    return status;
}

}  // namespace tarn::backend
