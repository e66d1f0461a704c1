/*
 * Builds the energy-balance result by moving the coupled state and the shortwave columns into it
 * and copying what belongs to the request. Inactive elements are then cleared, and the overall
 * convergence flag is settled from what remains.
 */
#include "common/process/energy_balance_process_packaging.h"

#include <cstddef>
#include <utility>

#include "common/process/coupled_process_outcome.h"

namespace tarn::backend {

EnergyBalanceProcessResult package_energy_balance_process_result(
    const EnergyBalanceProcessRequestView& v, EnergyBalanceAbsorbedShortwave& shortwave,
    physiology::RadiativeTemperatureCouplingResult<EnergyBalanceElementResult>& state, ExecutionRecord execution) {
    EnergyBalanceProcessResult out;
    // Has to precede the loop below, which writes into flux and convergence columns that nothing
    // else here fills.
    take_coupling_outcome(state, out);
    out.absorbed_shortwave_top = std::move(shortwave.top);
    out.absorbed_shortwave_bottom = std::move(shortwave.bottom);
    out.absorbed_shortwave = std::move(shortwave.total);
    out.emitted_longwave = std::move(state.element_result.emitted_longwave);
    // Copied, because the request does not own its data and the loop zeroes entries of this
    // column.
    out.ground_heat.assign(v.ground_heat.data, v.ground_heat.data + v.ground_heat.count);
    out.history = std::move(state.history);
    out.active_mask.assign(v.active.data, v.active.data + v.active.count);
    for (std::size_t i = 0; i < out.active_mask.size(); ++i) {
        if (out.active_mask[i] != 0) continue;
        out.ground_heat[i] = out.latent_heat[i] = out.sensible_heat[i] = out.net_radiation[i] = 0.0f;
        out.element_converged[i] = 0;
    }
    // The mask is needed because inactive flags were just set to 0: flags {1, 0} with mask {1, 0}
    // still count as converged, with mask {1, 1} they do not.
    out.converged = out.converged && active_elements_converged(out.active_mask, out.element_converged);
    out.execution = std::move(execution);
    return out;
}

}  // namespace tarn::backend
