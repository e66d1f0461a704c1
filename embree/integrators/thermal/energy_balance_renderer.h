#pragma once
// Single-band radiation of the thermal energy balance: the irradiance on the
// front (and back) face of every primitive, from a Monte-Carlo estimate over
// each face's hemisphere. Longwave: emission of the surfaces seen plus the
// sky; shortwave: sky, once-scattered sky and sun from the surfaces seen,
// and the direct sun.

#include <cstdint>

#include "common/requests/energy_balance_request.h"
#include "common/results/energy_balance_result.h"

namespace tarn::embree {

class EmbreeSceneManager;
using backend::EnergyBalanceResult;

// Fills `top` (and `bottom` when two_sided) with one irradiance per
// primitive in global primitive order. The sun and the sky are read at their
// first value, the albedos at N elements; `max_depth` and the split optics
// are not read. The request is checked by its caller: the module functions
// run check_energy_balance_request (common/validation), the processes check
// their own views. Each (primitive, sample) has its own random stream, so
// results do not depend on the thread count (0 or negative: the hardware
// concurrency). A worker's exception stops the others and is rethrown here.
EnergyBalanceResult render_energy_balance(const EmbreeSceneManager& scene,
                                          const requests::EnergyBalanceRequest& request);

}  // namespace tarn::embree
