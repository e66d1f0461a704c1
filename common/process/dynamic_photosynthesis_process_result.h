#pragma once
// The answer of the dynamic photosynthesis process: leaf physiology at the
// temperatures of the radiative coupling, with its provenance.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct DynamicPhotosynthesisProcessResult {
    std::vector<float> temperature;
    std::vector<float> an;
    std::vector<float> gs;
    std::vector<float> ci;
    std::vector<float> phi_f;
    std::vector<float> apar;
    std::vector<uint8_t> active_mask;
    std::vector<uint8_t> element_converged;
    // Empty unless the request is conditional.
    std::vector<float> temperature_sunlit;
    std::vector<float> temperature_shaded;
    std::vector<float> sunlit_fraction;
    std::vector<float> apar_sunlit;
    std::vector<float> apar_shaded;
    std::vector<float> an_sunlit;
    std::vector<float> an_shaded;
    std::vector<float> absorbed_longwave_top;
    std::vector<float> absorbed_longwave_bottom;
    std::vector<float> absorbed_longwave;
    std::vector<float> emitted_longwave;
    std::vector<float> net_radiation;
    std::vector<float> sensible_heat;
    std::vector<float> latent_heat;
    int32_t iterations = 0;
    bool converged = false;
    float final_max_temperature_change = 0.0f;
    ExecutionRecord execution;
};

}  // namespace tarn::backend
