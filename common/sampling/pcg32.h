#pragma once
// PCG32 (XSH-RR, 64-bit state, 32-bit output): the generator of every sampler,
// seeded per pixel, photon or sample so results never depend on thread count.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn {

struct RNG {
    uint64_t state = 0;
    uint64_t inc = 1;  // stream increment, always odd

    static constexpr uint64_t kMultiplier = 6364136223846793005ull;

    TARN_HOST_DEVICE void seed(uint64_t initial_state, uint64_t sequence) noexcept {
        inc = (sequence << 1u) | 1u;
        state = 0;
        step();
        state += initial_state;
        step();
    }
    TARN_HOST_DEVICE void step() noexcept { state = state * kMultiplier + inc; }

    TARN_HOST_DEVICE uint32_t next_u32() noexcept {
        const uint64_t old = state;
        step();
        const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }

    // In [0, 1]; the 128 largest outputs round to exactly 1.
    TARN_HOST_DEVICE float next_float() noexcept { return static_cast<float>(next_u32()) * 2.3283064e-10f; }
};

// The stream of pixel p in sample pass s of a backward image.
TARN_HOST_DEVICE inline RNG pixel_stream(uint64_t pixel, uint64_t pass) noexcept {
    RNG rng;
    rng.seed(pixel + 1000003ull * pass, 7919ull * pass + 1ull);
    return rng;
}

}  // namespace tarn
