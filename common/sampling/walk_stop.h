#pragma once
// Ctrl-C inside one ray. A walk through a periodic scene ends once it is
// above the scene heading up or below it heading down, but a ray that runs
// along the tiles (level, or nearly) crosses as many tiles as the count
// allows, up to 2**31 - 1: minutes of work in a single ray. Such a walk reads
// its call's stop word every kCrossingsPerStopLook crossings and ends once
// the word is raised: on the CPU the word the render's workers stop on,
// which the calling thread raises on Ctrl-C; on a device a word in host
// memory, which the host raises while it waits for the launch. The call then
// raises the interrupt and its unfinished samples are dropped. Without a
// word a walk never ends early.

#include <cstdint>

#if !defined(__CUDA_ARCH__)
#include <atomic>
#endif

#include "common/device/host_device.h"

namespace tarn {

inline constexpr int32_t kCrossingsPerStopLook = 1 << 12;

class WalkStop {
public:
    WalkStop() = default;
    // `word`: a 32-bit word, a std::atomic<uint32_t> on the host.
    TARN_HOST_DEVICE explicit WalkStop(const void* word) noexcept : word_(word) {}

    // Whether a walk ends after its `crossings`-th crossing: at every
    // kCrossingsPerStopLook-th one, when the word is raised. A relaxed read,
    // no lock.
    TARN_HOST_DEVICE bool ends_walk(int32_t crossings) const noexcept {
        if (word_ == nullptr || crossings % kCrossingsPerStopLook != 0) return false;
#if defined(__CUDA_ARCH__)
        return *static_cast<const volatile uint32_t*>(word_) != 0u;
#else
        return static_cast<const std::atomic<uint32_t>*>(word_)->load(std::memory_order_relaxed) != 0u;
#endif
    }

private:
    const void* word_ = nullptr;
};

}  // namespace tarn
