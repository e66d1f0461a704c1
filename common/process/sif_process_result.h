#pragma once
// The SIF finalisation's answer: per element the fluorescence yield, and per
// element and selected band (element-major) the absorbed energy of each face
// and the share of the total absorption that drives fluorescence.

#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct SifProcessResult {
    std::vector<float> phi_f;                 // [element]
    std::vector<float> absorbed_top;          // [element, selected band]
    std::vector<float> absorbed_bottom;       // [element, selected band]
    std::vector<float> absorption_partition;  // [element, selected band], in [0, 1]
    ExecutionRecord execution;
};

}  // namespace tarn::backend
