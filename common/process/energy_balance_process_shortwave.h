#pragma once
// The absorbed shortwave of the energy-balance process per face and in total:
// given in the request, or from the irradiance a backend traced once onto
// both faces of every element from the sun and the sky. A one-sided element
// absorbs nothing below.

#include <vector>

#include "common/process/energy_balance_process_request_view.h"

namespace tarn::backend {

struct EnergyBalanceAbsorbedShortwave {
    std::vector<float> top, bottom, total;
};

// The request's absorbed shortwave (precomputed_shortwave).
EnergyBalanceAbsorbedShortwave given_absorbed_shortwave(const EnergyBalanceProcessRequestView& v);

// `arriving_top` and `arriving_bottom`: the irradiance traced with the
// elements' albedos, which 1 - albedo absorbs. Lengths other than the element
// count are a std::runtime_error.
EnergyBalanceAbsorbedShortwave absorbed_arriving_shortwave(const EnergyBalanceProcessRequestView& v,
                                                           const std::vector<float>& arriving_top,
                                                           const std::vector<float>& arriving_bottom);

}  // namespace tarn::backend
