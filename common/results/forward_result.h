#pragma once
// Result of forward photon tracing: absorbed radiation per height layer and
// grid cell, per leaf element, BRF and the per-band budget.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::results {

struct ForwardResult {
    std::vector<float> grid;  // layers x ny x nx x bands
    std::vector<float> leaf;  // per leaf element and band (elements = size / bands)
    std::vector<float> brf;   // BRF directions x bands
    std::vector<float> albedo;    // per band
    std::vector<float> terrain;   // per band
    std::vector<float> escaped;   // per band
    std::vector<float> incident;  // per band
    std::vector<float> grid_direct;   // same shape as grid, direct part
    std::vector<float> grid_diffuse;  // same shape as grid, diffuse part
    int32_t nx = 0;
    int32_t ny = 0;
    int32_t layers = 0;  // layer heights minus one
    int32_t bands = 0;
    backend::ExecutionRecord execution;
    // GPU runs: the transport abort bits their shader reported (0 none); the
    // result is then incomplete and is raised, not returned.
    uint32_t native_error_flags = 0;
};

}  // namespace tarn::results
