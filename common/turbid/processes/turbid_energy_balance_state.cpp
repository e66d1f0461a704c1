/*
 * Packs the per-sample outcome of the turbid energy balance into a state candidate, and adapts a
 * full request to the sample-level solver. The request overloads reduce the request to its
 * settings and forward to the inline functions that take those settings, so both routes share one
 * calculation. Assembly checks the request and array lengths first, then carries over the source's
 * shortwave and sunlit fractions and fills in the solved temperatures and fluxes. Sample k means
 * the same sample in the source, the results and the candidate.
 */
#include "common/turbid/processes/turbid_energy_balance_state.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "common/turbid/processes/turbid_conditional_state.h"

namespace tarn::backend {
namespace {

using F = TurbidStateField;

// The shortwave values both branches carry on from the source state.
constexpr F kShortwaveFields[] = {F::kAbsorbedSwTop, F::kAbsorbedSwBottom, F::kAbsorbedSwDirect, F::kApar,
                                  F::kAparTotal};

}  // namespace

TurbidEnergyBalanceSettings turbid_energy_balance_settings(const OwnedTurbidEnergyBalanceRequest& r) {
    TurbidEnergyBalanceSettings s;
    s.air_temperature = r.air_temperature;
    s.vapor_pressure = r.vapor_pressure;
    s.damping = r.damping;
    s.convergence_tolerance = r.convergence_tolerance;
    s.newton_max_iterations = r.newton_max_iterations;
    s.newton_tolerance = r.newton_tolerance;
    return s;
}

physiology::SurfaceEnergyInputs turbid_leaf_energy_inputs(const OwnedTurbidEnergyBalanceRequest& r,
                                                          const TurbidEnergyBalanceOwnerParameters& o, float absorbed) {
    // The settings argument selects the inline overload, so this call does not recurse.
    return turbid_leaf_energy_inputs(turbid_energy_balance_settings(r), o, absorbed);
}

physiology::SurfaceEnergyElement solve_turbid_leaf_temperature(const OwnedTurbidEnergyBalanceRequest& r,
                                                               const physiology::SurfaceEnergyInputs& inputs,
                                                               float temperature) {
    return solve_turbid_leaf_temperature(turbid_energy_balance_settings(r), inputs, temperature);
}

float turbid_leaf_start_temperature(float source, float air_temperature) {
    // A source of 295 K is kept, while 0, -5, NaN or infinity gives the air temperature.
    return std::isfinite(source) && source > 0.0f ? source : air_temperature;
}

TurbidStateCandidate assemble_turbid_energy_balance_state(const TurbidDomainStorage::Resident& resident,
                                                          const OwnedTurbidEnergyBalanceRequest& request,
                                                          const OwnedTurbidState& source,
                                                          const std::vector<TurbidEnergyBalanceBranchFluxes>& fluxes,
                                                          const std::vector<TurbidEnergyBalanceSampleResult>& results) {
    // Validation and the length check come before anything is built, because the loop below
    // indexes the results without bounds checks.
    request.validate(resident.request.description);
    const std::size_t n = resident.accepted.samples.size();
    if (source.sample_ids.size() != n || source.p_sun.size() != n || fluxes.size() != n || results.size() != n)
        throw std::invalid_argument("Turbid energy-balance state shape mismatch");

    TurbidStateCandidate c;
    c.stage = turbid::TurbidWorkflowStage::kEnergyBalance;
    c.workflow_revision = request.workflow_revision;
    c.p_sun = source.p_sun;
    c.owner_formulations = source.owner_formulations;
    c.scientific_fingerprint = source.token.scientific_fingerprint;
    // Both branches need n entries before the loop, which assigns by index and never appends.
    c.sunlit = zero_conditional_state(n);
    c.shaded = zero_conditional_state(n);
    for (F f : kShortwaveFields) {
        c.sunlit[f] = source.sunlit[f];
        c.shaded[f] = source.shaded[f];
    }
    for (std::size_t k = 0; k < n; ++k) {
        const TurbidEnergyBalanceSampleResult& s = results[k];
        c.sunlit[F::kTemperature][k] = s.temperature_sunlit;
        c.shaded[F::kTemperature][k] = s.temperature_shaded;
        // Both branches get the same total, which already covers both leaf faces: 300 and 400 W
        // m-2 arriving at emissivity 0.95 give 665 here.
        c.sunlit[F::kAbsorbedLwTop][k] = s.absorbed_longwave;
        c.shaded[F::kAbsorbedLwTop][k] = s.absorbed_longwave;
        c.sunlit[F::kSensibleHeat][k] = s.sensible_heat_sunlit;
        c.shaded[F::kSensibleHeat][k] = s.sensible_heat_shaded;
        c.sunlit[F::kLatentHeat][k] = s.latent_heat_sunlit;
        c.shaded[F::kLatentHeat][k] = s.latent_heat_shaded;
        c.sunlit[F::kEmittedLongwave][k] = s.emitted_longwave_sunlit;
        c.shaded[F::kEmittedLongwave][k] = s.emitted_longwave_shaded;
        // The flag belongs to the whole sample: for an active owner, one unconverged branch marks
        // both branches as unconverged.
        c.sunlit.converged[k] = s.converged;
        c.shaded.converged[k] = s.converged;
    }
    return c;
}

}  // namespace tarn::backend
