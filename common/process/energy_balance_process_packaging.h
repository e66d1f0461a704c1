#pragma once
// The energy-balance process's answer from its coupled state, whichever
// backend traced and solved it: inactive elements report no fluxes and no
// convergence, and an active element that did not converge leaves the
// process unconverged.

#include "common/execution/execution_record.h"
#include "common/physiology/radiative_temperature_coupling.h"
#include "common/process/energy_balance_process_request_view.h"
#include "common/process/energy_balance_process_result.h"
#include "common/process/energy_balance_process_shortwave.h"

namespace tarn::backend {

// Takes the columns of `shortwave` and `state`; the result carries `execution`.
EnergyBalanceProcessResult package_energy_balance_process_result(
    const EnergyBalanceProcessRequestView& v, EnergyBalanceAbsorbedShortwave& shortwave,
    physiology::RadiativeTemperatureCouplingResult<EnergyBalanceElementResult>& state, ExecutionRecord execution);

}  // namespace tarn::backend
