#pragma once
// Per-element results of the energy-balance process: the columns of one
// element solve or evaluation, and the process's answer with its provenance.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

// One surface energy budget per element (solved or evaluated at a field).
struct EnergyBalanceElementResult {
    std::vector<float> temperature;
    std::vector<float> net_radiation;
    std::vector<float> sensible_heat;
    std::vector<float> latent_heat;
    std::vector<float> emitted_longwave;
    std::vector<uint8_t> converged;  // 1 when the element's Newton iteration met its tolerance
};

struct EnergyBalanceProcessResult {
    std::vector<float> temperature;
    std::vector<float> absorbed_shortwave_top;
    std::vector<float> absorbed_shortwave_bottom;
    std::vector<float> absorbed_shortwave;
    std::vector<float> absorbed_longwave_top;
    std::vector<float> absorbed_longwave_bottom;
    std::vector<float> absorbed_longwave;
    std::vector<float> emitted_longwave;
    std::vector<float> net_radiation;
    std::vector<float> sensible_heat;
    std::vector<float> latent_heat;
    std::vector<float> ground_heat;
    std::vector<float> history;  // one value per coupling iteration; the last is the final residual
    std::vector<uint8_t> active_mask;
    std::vector<uint8_t> element_converged;
    int32_t iterations = 0;
    bool converged = false;
    float final_max_temperature_change = 0.0f;
    ExecutionRecord execution;
};

}  // namespace tarn::backend
