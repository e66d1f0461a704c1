#pragma once
// The turbid energy balance process: sunlit and shaded leaf temperatures of
// every sample of a resident domain, coupled to the longwave they exchange.
// Each pass lets every owner emit at the mean emission of its own samples,
// traces the longwave each sample's leaf receives (the leaf radiative
// transfer in thermal mode, one band) and solves each branch's budget for a
// new, damped temperature, until the temperatures settle or the pass budget
// runs out; a last pass traces the longwave of the final temperatures and
// tells which samples close their budgets there. The energy-balance state is
// published into a copy of the scene's state store and summarised per owner;
// the scene is only read until the commit.

#include <cstdint>
#include <vector>

#include "common/process/turbid_energy_balance_request.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/processes/turbid_process_run.h"
#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_candidate.h"
#include "common/turbid/turbid_state_storage.h"

namespace tarn::backend {

// Throws std::runtime_error for a scene that is not built or holds no
// optical turbid medium and for a source whose values live on a device, and
// std::invalid_argument for what the request or the assembly refuses. With
// `device`, it receives the buffers the backend's passes wrote the state
// into, if they did.
TurbidStateCandidate execute_turbid_energy_balance(const TurbidProcessBackend& backend,
                                                   const TurbidDomainStorage::Resident& resident,
                                                   const OwnedTurbidEnergyBalanceRequest& request,
                                                   const OwnedTurbidState& source,
                                                   TurbidStagedDeviceState* device = nullptr);

struct StagedTurbidEnergyBalance {
    TurbidStateStorage states;  // the scene's store with the state published
    turbid::TurbidStateToken token;
    // temperature, absorbed_lw_top, sensible_heat, latent_heat, emitted_longwave
    std::vector<TurbidAggregationGroup> groups;
    TurbidStagedDeviceState device;
};

StagedTurbidEnergyBalance stage_turbid_energy_balance(const TurbidProcessBackend& backend,
                                                      const TurbidDomainStorage::Resident& resident,
                                                      const OwnedTurbidEnergyBalanceRequest& request);

// The whole process on domain `domain_id`, committed.
void run_turbid_energy_balance_process(
    TurbidProcessBackend& backend, uint64_t domain_id,
    const TurbidProcessSteps<OwnedTurbidEnergyBalanceRequest, StagedTurbidEnergyBalance>& steps);

}  // namespace tarn::backend
