#pragma once
// Atomic updates a kernel body makes to shared words (status flags, counts,
// sums): the device's atomics under nvcc, the compiler's atomic builtins when
// a kernels file is compiled for the host emulation.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/device/host_device.h"
#include "common/process/pass_maximum.h"

namespace tarn::cuda {

// Each returns the value held before the update.
TARN_HOST_DEVICE inline uint32_t atomic_or(uint32_t* word, uint32_t bits) {
#if defined(__CUDA_ARCH__)
    return atomicOr(word, bits);
#else
    return __atomic_fetch_or(word, bits, __ATOMIC_RELAXED);
#endif
}

TARN_HOST_DEVICE inline uint32_t atomic_add(uint32_t* word, uint32_t value) {
#if defined(__CUDA_ARCH__)
    return atomicAdd(word, value);
#else
    return __atomic_fetch_add(word, value, __ATOMIC_RELAXED);
#endif
}

// Floating-point adds (float, and double for the photon tallies; the
// device's double atomicAdd needs sm_60, below every architecture the
// modules target). The host builtins add integers only: a compare-exchange
// loop there.
template <class T, class = std::enable_if_t<std::is_floating_point_v<T>>>
TARN_HOST_DEVICE inline T atomic_add(T* word, T value) {
#if defined(__CUDA_ARCH__)
    return atomicAdd(word, value);
#else
    T before{};
    __atomic_load(word, &before, __ATOMIC_RELAXED);
    T after = before + value;
    while (!__atomic_compare_exchange(word, &before, &after, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
        after = before + value;
    }
    return before;
#endif
}

TARN_HOST_DEVICE inline uint32_t atomic_and(uint32_t* word, uint32_t bits) {
#if defined(__CUDA_ARCH__)
    return atomicAnd(word, bits);
#else
    return __atomic_fetch_and(word, bits, __ATOMIC_RELAXED);
#endif
}

TARN_HOST_DEVICE inline uint32_t atomic_max(uint32_t* word, uint32_t value) {
#if defined(__CUDA_ARCH__)
    return atomicMax(word, value);
#else
    uint32_t before = 0;
    __atomic_load(word, &before, __ATOMIC_RELAXED);
    while (before < value &&
           !__atomic_compare_exchange(word, &before, &value, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
    return before;
#endif
}

// Maximum of non-negative floats by their bit patterns, which order as the
// values do; a NaN of positive sign is above every one, so it is never lost.
TARN_HOST_DEVICE inline void atomic_max_positive(float* word, float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    atomic_max(reinterpret_cast<uint32_t*>(word), bits);
}

// Raises a pass maximum that starts at 0 by the processor's rule
// (pass_maximum.h): a NaN or a value not above 0 leaves it.
TARN_HOST_DEVICE inline void atomic_raise_pass_maximum(float* word, float value) {
    if (backend::counts_toward_pass_maximum(value)) atomic_max_positive(word, value);
}

}  // namespace tarn::cuda
