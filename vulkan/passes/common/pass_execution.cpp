/*
 * Fills the native Vulkan execution record that a pass attaches to its result, and measures time
 * on the steady clock, in seconds for timings and in milliseconds for progress callbacks.
 */
#include "vulkan/passes/common/pass_execution.h"

namespace tarn::vulkan {

backend::ExecutionRecord vulkan_execution_record(backend::ExecutionWorkflow workflow, std::string executor) {
    backend::ExecutionRecord record;
    record.backend = backend::ExecutionBackend::vulkan;
    record.workflow = workflow;
    record.executor = std::move(executor);
    record.native = true;
    return record;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PassProgress::report(int64_t done, int64_t total) const {
    // With no callback set, the clock is not read at all.
    if (!callback_) return;
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start_;
    callback_(done, total, static_cast<float>(elapsed.count()));
}

}  // namespace tarn::vulkan
