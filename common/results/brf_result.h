#pragma once
// Result of a BRF run, the same record on every backend: one reflectance per
// view direction and band. When a view's render aborted, the flags of that
// render and its record instead.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct BrfResult {
    std::vector<float> brf;  // views x bands
    int32_t views = 0;
    int32_t bands = 0;
    int32_t native_error_flags = 0;  // of the first aborted view; its record is `execution`
    ExecutionRecord execution;
};

}  // namespace tarn::backend
