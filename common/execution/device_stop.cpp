#include "common/execution/device_stop.h"

#include <utility>

#include "common/execution/caller_check.h"

namespace tarn::backend {

void DeviceStop::begin() noexcept {
    stopped_ = nullptr;
    if (word_ != nullptr) word_->store(0, std::memory_order_relaxed);
}

void DeviceStop::look() noexcept {
    if (stopped_) return;
    try {
        check_caller_when_due();
    } catch (...) {
        stopped_ = std::current_exception();
        if (word_ != nullptr) word_->store(1, std::memory_order_relaxed);
    }
}

void DeviceStop::rethrow() {
    if (stopped_) std::rethrow_exception(std::exchange(stopped_, nullptr));
}

}  // namespace tarn::backend
