#pragma once
// The checks of the thermal simulation functions (energy balance in one band
// and multiband, turbid leaf radiative transfer), each before any work, with
// the messages and exception types every backend shares. Each also settles
// the sun direction: a run with a sun needs a finite non-zero one; a run
// without a sun takes any value and is given a harmless vertical one.

#include <cstdint>

#include "common/requests/energy_balance_multiband_request.h"
#include "common/requests/energy_balance_request.h"
#include "common/requests/leaf_rrt_request.h"

namespace tarn::validation {

// `primitives`: the scene's primitive count, which the optics arrays follow.
void check_energy_balance_request(requests::EnergyBalanceRequest& request, int32_t primitives);
void check_energy_balance_multiband_request(requests::EnergyBalanceMultibandRequest& request, int32_t primitives);

// `instances`: the scene's instance count, which the longwave arrays follow.
void check_leaf_rrt_request(requests::LeafRRTRequest& request, int32_t instances);

}  // namespace tarn::validation
