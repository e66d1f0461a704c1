#pragma once
// Per-element absorbed PAR of the extraction, with its provenance.

#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct AbsorbedParResult {
    std::vector<float> apar;  // driver-selected, umol m-2 s-1
    std::vector<float> apar_total;
    std::vector<float> apar_sunlit;
    std::vector<float> apar_shaded;
    std::vector<float> apar_total_sunlit;
    std::vector<float> apar_total_shaded;
    ExecutionRecord execution;
};

}  // namespace tarn::backend
