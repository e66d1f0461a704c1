#pragma once
// Radiation absorbed by the leaf samples of turbid media, per leaf face.
// Spectral vectors are [n_bands, n_samples], band index first.

#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct TurbidLeafRRTResult {
    std::vector<float> absorbed_top;
    std::vector<float> absorbed_bottom;
    std::vector<float> direct_top;
    std::vector<float> direct_bottom;
    std::vector<float> sunlit_probability;  // one per sample
    ExecutionRecord execution;
};

}  // namespace tarn::backend
