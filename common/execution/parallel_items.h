#pragma once
// The OpenMP loop of the CPU processes: independent items split into
// contiguous blocks over the default team (the static schedule), so each item
// is written by one thread and results do not depend on the thread count.
// No exception leaves the region: the first one thrown by an item, or by the
// caller check that the calling thread makes between its items (Ctrl-C), is
// kept, the items not yet started are skipped, and it is rethrown on the
// calling thread once the region has ended.

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <exception>

#include "common/execution/caller_check.h"

namespace tarn::backend {

template <class Item>
void for_each_item_in_parallel(int64_t count, Item&& item) {
    // Items may be tiny: the calling thread reads the clock every this many.
    constexpr int64_t kClockStride = 256;
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i) {
        if (failed.load(std::memory_order_relaxed)) continue;
        try {
            if (omp_get_thread_num() == 0 && i % kClockStride == 0) backend::check_caller_when_due();
            item(i);
        } catch (...) {
#pragma omp critical(tarn_parallel_item_failure)
            {
                if (!failure) failure = std::current_exception();
            }
            failed.store(true, std::memory_order_relaxed);
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tarn::backend
