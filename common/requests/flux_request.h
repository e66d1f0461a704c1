#pragma once
// An irradiance-map run (simulate_flux_cpu and its GPU forms): downwelling
// and upwelling power per grid cell and band from forward photons.

#include <cstdint>

#include "common/requests/photon_request.h"

namespace tarn::requests {

struct FluxRequest : PhotonRequest {
    int32_t max_bounces = 0;  // events recorded per photon: 0 all, negative none
    bool decompose = false;   // split downwelling by the photon's source
};

}  // namespace tarn::requests
