#pragma once
// What every forward-photon run asks for, whatever it tallies: how many
// photons, in which bands, counted over how many cells, from which source
// mix and how deep. ForwardRequest and FluxRequest add their own.

#include <cstdint>

namespace tarn::requests {

struct PhotonRequest {
    int32_t nx = 1;  // cells of the map along x and y
    int32_t ny = 1;
    int64_t num_photons = 0;
    int32_t num_bands = 1;
    float prob_sun = 1.0f;  // chance of a sun photon when a sky is configured
    int32_t max_depth = 16;
    int32_t rr_depth = 3;     // depth from which Russian roulette applies
    int32_t num_threads = 0;  // all hardware threads when not positive
};

}  // namespace tarn::requests
