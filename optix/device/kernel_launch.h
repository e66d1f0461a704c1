#pragma once
// The launch shape every kernel of the module shares: one thread per item,
// a fixed number of threads per block, block counts in 64 bits. Kernels
// index items in 32 bits, so a count of 2^32 or more is refused before any
// device call.

#include <cstdint>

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

}  // namespace tarn::cuda
