#pragma once
// What the scene-coupled processes (the energy balance and dynamic
// photosynthesis) report of their radiative coupling, whichever backend ran
// it: the coupled temperatures, the absorbed longwave, the energy terms of
// the final element solve, the per-element convergence and the loop's
// counters; and their rule that an active element
// whose own solve did not converge leaves the process unconverged.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/physiology/radiative_temperature_coupling.h"

namespace tarn::backend {

// Moves the coupling's columns into the process result `out`.
template <class Result, class ElementResult>
void take_coupling_outcome(physiology::RadiativeTemperatureCouplingResult<ElementResult>& state, Result& out) {
    out.temperature = std::move(state.temperature);
    out.absorbed_longwave_top = std::move(state.absorbed_longwave_top);
    out.absorbed_longwave_bottom = std::move(state.absorbed_longwave_bottom);
    out.absorbed_longwave = std::move(state.absorbed_longwave);
    out.net_radiation = std::move(state.element_result.net_radiation);
    out.sensible_heat = std::move(state.element_result.sensible_heat);
    out.latent_heat = std::move(state.element_result.latent_heat);
    out.element_converged = std::move(state.element_converged);
    out.iterations = state.iterations;
    out.converged = state.converged;
    out.final_max_temperature_change = state.final_max_temperature_change;
}

// False when an active element did not converge.
inline bool active_elements_converged(const std::vector<uint8_t>& active_mask,
                                      const std::vector<uint8_t>& element_converged) {
    for (std::size_t i = 0; i < active_mask.size(); ++i)
        if (active_mask[i] != 0 && element_converged[i] == 0) return false;
    return true;
}

}  // namespace tarn::backend
