#pragma once
// The BRF result is the same record on every backend.

#include "common/results/brf_result.h"

namespace tarn::embree {
using BrfResult = backend::BrfResult;
}  // namespace tarn::embree
