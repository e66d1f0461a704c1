#pragma once
// The energy-balance process on the processor: every scene primitive is a
// surface whose temperature closes its energy budget while it exchanges
// longwave radiation with all the others. The request's emissivities and the
// coupled temperatures are published into the scene; when the process fails
// the scene's primitive thermal state is put back as it was.

#include <vector>

#include "common/process/energy_balance_process_request_view.h"
#include "common/process/energy_balance_process_result.h"
#include "embree/processes/longwave_pass.h"

namespace tarn::embree {

class EmbreeSceneManager;

// The element kernel over all elements at the field `temperature`, with the
// given absorbed shortwave and longwave totals: each active element solved
// for its temperature (`solve`) or evaluated at it. One OpenMP region.
backend::EnergyBalanceElementResult solve_energy_balance_elements(const backend::EnergyBalanceProcessRequestView& view,
                                                                  const std::vector<float>& temperature,
                                                                  const std::vector<float>& absorbed_shortwave,
                                                                  const std::vector<float>& absorbed_longwave,
                                                                  bool solve);

// The view is validated again here. `render` stands for render_energy_balance.
backend::EnergyBalanceProcessResult execute_energy_balance_process(
    EmbreeSceneManager& scene, const backend::EnergyBalanceProcessRequestView& view,
    const EnergyBalanceRender& render = EnergyBalanceRender(render_energy_balance));

}  // namespace tarn::embree
