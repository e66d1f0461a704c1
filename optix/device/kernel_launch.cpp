/*
 * Chooses how many items one kernel launch takes, a process-wide override winning over the device
 * and twin defaults, and refuses item counts the kernels cannot index.
 */
#include "optix/device/kernel_launch.h"

#include <atomic>
#include <stdexcept>
#include <string>

namespace tarn::cuda {

namespace {

std::atomic<uint32_t> kernel_batch_override{0};

}  // namespace

uint32_t kernel_batch_items() noexcept {
    const uint32_t forced = kernel_batch_override.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    return emulated() ? kTwinKernelBatchItems : kDeviceKernelBatchItems;
}

void set_kernel_batch_items_for_test(uint32_t items) noexcept {
    kernel_batch_override.store(items, std::memory_order_relaxed);
}

void check_kernel_items(uint64_t items, const char* name) {
    // 2^32 itself is refused too: narrowed to a uint32_t count it would become 0.
    if (items >= kMaxKernelItems) throw std::invalid_argument(std::string(name) + " exceeds native device indexing");
}

}  // namespace tarn::cuda
