#pragma once
// The launch shape every kernel of the module shares: one thread per item,
// a fixed number of threads per block, block counts in 64 bits, long runs in
// batches. Kernels index items in 32 bits, so a count of 2^32 or more is
// refused before any device call.

#include <cstdint>

#include "common/execution/caller_check.h"
#include "optix/device/cuda_device.h"

namespace tarn::cuda {

inline constexpr uint64_t kMaxKernelItems = uint64_t{1} << 32;
inline constexpr uint32_t kThreadsPerBlock = 128;

// ceil(items / threads_per_block) without wrapping.
constexpr uint64_t block_count(uint64_t items, uint32_t threads_per_block) {
    return items / threads_per_block + (items % threads_per_block != 0 ? 1 : 0);
}

// Throws std::invalid_argument "<name> exceeds native device indexing" for
// items >= 2^32.
void check_kernel_items(uint64_t items, const char* name);

// Items per launch of a kernel entry: a small fraction of a second of work
// on a modest device, and on the test twin, which runs items one by one.
inline constexpr uint32_t kDeviceKernelBatchItems = uint32_t{1} << 22;
inline constexpr uint32_t kTwinKernelBatchItems = uint32_t{1} << 16;
uint32_t kernel_batch_items() noexcept;
// Test seam, process-wide (0: the rule above).
void set_kernel_batch_items_for_test(uint32_t items) noexcept;

// Runs launch(first, count) over the items [0, items) in batches of
// kernel_batch_items() and returns the first status that is not success.
// Between two batches it waits for the device and makes the caller check
// (common/execution/caller_check.h), which may throw: a long kernel stops
// at most one batch after Ctrl-C. A launch of one batch neither waits nor
// checks. Every item sees the same arguments whatever the cut, so the
// results do not depend on it.
template <class Launch>
Status launch_kernel_batches(uint32_t items, Launch&& launch) {
    const uint32_t per_batch = kernel_batch_items();
    for (uint32_t first = 0; first < items;) {
        if (first > 0) {
            const Status waited = synchronize();
            if (waited != kSuccess) return waited;
            backend::check_caller();
        }
        const uint32_t count = items - first < per_batch ? items - first : per_batch;
        const Status launched = launch(first, count);
        if (launched != kSuccess) return launched;
        first += count;
    }
    return kSuccess;
}

}  // namespace tarn::cuda
