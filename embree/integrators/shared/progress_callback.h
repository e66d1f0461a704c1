#pragma once
// How a renderer reports its progress to the caller.

#include <cstdint>
#include <functional>

namespace tarn::embree {

// (done, total, elapsed milliseconds); called on the calling thread only.
using ProgressCallback = std::function<void(int64_t, int64_t, float)>;

}  // namespace tarn::embree
