#pragma once
// A coupled process's trace as the single-band energy-balance request every
// backend's radiation driver takes: two-sided, the shortwave from the sun and
// the sky with the elements' albedos, or the longwave from the sky.

#include "common/process/coupled_process_scene.h"
#include "common/requests/energy_balance_request.h"

namespace tarn::backend {

// Views into `call`, which must outlive the request.
requests::EnergyBalanceRequest process_trace_request(const ProcessTraceCall& call);

}  // namespace tarn::backend
