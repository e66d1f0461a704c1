#pragma once
// Result of the flux render: down- and upwelling flux per grid cell and band,
// and the absorbed-radiation budget of the same photons.

#include <cstdint>
#include <vector>

#include "common/execution_record.h"

namespace tarn::embree {

struct FluxResult {
    std::vector<float> downwelling;          // ny x nx x bands
    std::vector<float> upwelling;            // ny x nx x bands
    std::vector<float> downwelling_direct;   // ny x nx x bands, direct part of downwelling
    std::vector<float> downwelling_diffuse;  // ny x nx x bands, diffuse part of downwelling
    int32_t nx = 0;
    int32_t ny = 0;
    int32_t bands = 0;
    backend::ExecutionRecord execution;
    std::vector<float> grid;      // ny x nx x bands
    std::vector<float> leaf;      // per leaf element and band
    std::vector<float> terrain;   // per band
    std::vector<float> escaped;   // per band
    std::vector<float> incident;  // per band
    std::vector<float> grid_direct;   // ny x nx x bands
    std::vector<float> grid_diffuse;  // ny x nx x bands
};

}  // namespace tarn::embree
