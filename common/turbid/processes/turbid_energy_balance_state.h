#pragma once
// The energy-balance state of a turbid domain: per sample a sunlit and a
// shaded leaf temperature that close the leaf's energy budget, with the
// budget's terms, and the shortwave of the source state carried on. Also the
// solve of one branch, shared by every pass of the coupling loop.

#include <cstdint>
#include <vector>

#include "common/physiology/surface_energy_element.h"
#include "common/process/turbid_energy_balance_request.h"
#include "common/turbid/processes/turbid_energy_balance_sample.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_state_candidate.h"

namespace tarn::backend {

// The budget of one branch of an owner's leaf that absorbs `absorbed`
// (shortwave and longwave, W m-2).
physiology::SurfaceEnergyInputs turbid_leaf_energy_inputs(const OwnedTurbidEnergyBalanceRequest& request,
                                                          const TurbidEnergyBalanceOwnerParameters& owner,
                                                          float absorbed);

// solve_turbid_leaf_temperature with the request's Newton settings.
physiology::SurfaceEnergyElement solve_turbid_leaf_temperature(const OwnedTurbidEnergyBalanceRequest& request,
                                                               const physiology::SurfaceEnergyInputs& inputs,
                                                               float temperature);

// What a pass reads of the request.
TurbidEnergyBalanceSettings turbid_energy_balance_settings(const OwnedTurbidEnergyBalanceRequest& request);

// The temperature a branch starts from: the source's when it is a
// temperature (finite and above 0 K), else the air's.
float turbid_leaf_start_temperature(float source, float air_temperature);

// An energy-balance candidate. Validates the request first; throws
// std::invalid_argument "Turbid energy-balance state shape mismatch" unless
// the source, `fluxes` and `results` hold one entry per resident sample.
TurbidStateCandidate assemble_turbid_energy_balance_state(const TurbidDomainStorage::Resident& resident,
                                                          const OwnedTurbidEnergyBalanceRequest& request,
                                                          const OwnedTurbidState& source,
                                                          const std::vector<TurbidEnergyBalanceBranchFluxes>& fluxes,
                                                          const std::vector<TurbidEnergyBalanceSampleResult>& results);

}  // namespace tarn::backend
