#pragma once
// How a simulation reports its progress to the caller, in every backend.

#include <cstdint>
#include <functional>

namespace tarn::backend {

// (done, total, elapsed milliseconds); called on the calling thread only.
using ProgressCallback = std::function<void(int64_t, int64_t, float)>;

}  // namespace tarn::backend
