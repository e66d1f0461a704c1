/*
 * Turns an exception from the caller's check into a kept stop and a raised word, to be rethrown
 * once the host has finished waiting.
 */
#include "common/execution/device_stop.h"

#include <utility>

#include "common/execution/caller_check.h"

namespace tarn::backend {

void DeviceStop::begin() noexcept {
    stopped_ = nullptr;
    unwinding_ = false;
    if (word_ != nullptr) word_->store(0, std::memory_order_relaxed);
}

void DeviceStop::look() {
    if (stopped_) return;
    try {
        check_caller_when_due();
    } catch (...) {
        raise();
        // A forced unwind has to leave this handler; kept in stopped_ it would be swallowed here.
        if (handling_forced_unwind()) throw;
        stopped_ = std::current_exception();
    }
}

void DeviceStop::rethrow() {
    // The exchange empties stopped_ before the throw, so a second call does nothing.
    if (stopped_) std::rethrow_exception(std::exchange(stopped_, nullptr));
}

void DeviceStop::raise() noexcept {
    if (word_ != nullptr) word_->store(1, std::memory_order_relaxed);
}

}  // namespace tarn::backend
