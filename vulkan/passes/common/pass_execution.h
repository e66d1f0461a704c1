#pragma once
// What every pass reports about its run: the execution record of its result,
// its two timings and its progress between batches.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/execution/execution_record.h"

namespace tarn::vulkan {

// Backend vulkan, the workflow and executor, native; the field-program
// strings empty and both timings -1 (not reported) until the pass sets them.
backend::ExecutionRecord vulkan_execution_record(backend::ExecutionWorkflow workflow, std::string executor);

// Steady-clock seconds since `start`.
double seconds_since(std::chrono::steady_clock::time_point start);

// (done, total, milliseconds since dispatching began), on the calling thread.
using ProgressCallback = std::function<void(int64_t done, int64_t total, float milliseconds)>;

class PassProgress {
public:
    explicit PassProgress(ProgressCallback callback) : callback_(std::move(callback)) {}
    // Marks the start of dispatching, from which reports count.
    void start() { start_ = std::chrono::steady_clock::now(); }
    // Calls the callback when one is set.
    void report(int64_t done, int64_t total) const;

private:
    ProgressCallback callback_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace tarn::vulkan
