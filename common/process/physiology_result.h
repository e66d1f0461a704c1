#pragma once
// Per-element result columns of the physiology solver, with their provenance.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct PhysiologyResult {
    std::vector<float> an;
    std::vector<float> gs;
    std::vector<float> ci;
    std::vector<float> phi_f;
    std::vector<uint8_t> converged;
    // Filled only when the energy balance was asked for; empty otherwise.
    std::vector<float> temperature;
    std::vector<float> net_radiation;
    std::vector<float> sensible_heat;
    std::vector<float> latent_heat;
    ExecutionRecord execution;
};

}  // namespace tarn::backend
