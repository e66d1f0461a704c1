#pragma once
// Result of the flux render: down- and upwelling power per grid cell and band,
// and in scenes with turbid vegetation the absorbed power and the budget of
// the same photons. Power sums of photons, not divided by any area. Tallies
// a run does not produce are empty.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::results {

struct FluxResult {
    std::vector<float> downwelling;          // ny x nx x bands: arriving on surfaces
    std::vector<float> upwelling;            // ny x nx x bands: leaving a cell's surfaces
    std::vector<float> downwelling_direct;   // ny x nx x bands, sun part of downwelling (decompose)
    std::vector<float> downwelling_diffuse;  // ny x nx x bands, sky part of downwelling (decompose)
    int32_t nx = 0;
    int32_t ny = 0;
    int32_t num_bands = 0;
    backend::ExecutionRecord execution;
    // GPU runs: the transport abort bits their shader reported (0 none); the
    // result is then incomplete and is raised, not returned.
    uint32_t native_error_flags = 0;
    std::vector<float> grid;      // ny x nx x bands: absorbed by vegetation inside the map
    std::vector<float> leaf;      // (instanced primitives + media) x bands, absorbed inside the map
    std::vector<float> terrain;   // per band, absorbed by instance 0
    std::vector<float> escaped;   // per band
    std::vector<float> incident;  // per band
    std::vector<float> grid_direct;   // ny x nx x bands, sun part of grid
    std::vector<float> grid_diffuse;  // ny x nx x bands, sky part of grid
};

}  // namespace tarn::results
