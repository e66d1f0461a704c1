/*
 * One atomic counter carries every kind of use: zero is idle, a positive value counts readers, and
 * two negative values mark an exclusive change or run. Each begin either claims the counter with
 * acquire order or throws leaving it as it was. The matching end releases it, so it may follow
 * only a begin that succeeded.
 */
#include "common/execution/scene_use_guard.h"

#include <stdexcept>

namespace tarn::backend {

void SceneUseGuard::begin_read() {
    int64_t readers = state_.load(std::memory_order_relaxed);
    do {
        if (readers == kChanging) throw std::runtime_error(kSceneChangingMessage);
        if (readers == kRunning) throw std::runtime_error(kSceneRunningMessage);
    } while (!state_.compare_exchange_weak(readers, readers + 1, std::memory_order_acquire, std::memory_order_relaxed));
}

void SceneUseGuard::end_read() noexcept { state_.fetch_sub(1, std::memory_order_release); }

void SceneUseGuard::begin_change() {
    int64_t idle = 0;
    if (state_.compare_exchange_strong(idle, kChanging, std::memory_order_acquire, std::memory_order_relaxed)) return;
    // The failed exchange has loaded the value it met into idle, which picks the message.
    throw std::runtime_error(idle == kChanging ? kSceneChangingMessage : kSceneInUseMessage);
}

void SceneUseGuard::end_change() noexcept { state_.store(0, std::memory_order_release); }

void SceneUseGuard::begin_run() {
    int64_t idle = 0;
    if (state_.compare_exchange_strong(idle, kRunning, std::memory_order_acquire, std::memory_order_relaxed)) return;
    throw std::runtime_error(idle == kChanging ? kSceneChangingMessage : kSceneRunningMessage);
}

void SceneUseGuard::end_run() noexcept { state_.store(0, std::memory_order_release); }

}  // namespace tarn::backend
