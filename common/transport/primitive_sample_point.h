#pragma once
// Uniform points on a primitive for the energy-balance samples: one random
// stream per (primitive, sample), so a face's result depends neither on the
// threads nor on the launch shape that computes it.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/sampling/pcg32.h"

namespace tarn::transport {

struct Barycentric {
    float u, v, w;  // weights of the second, third and first vertex
};

// The sample's stream, already past the two draws of its point.
TARN_HOST_DEVICE inline Barycentric primitive_sample_point(int32_t primitive, int32_t sample, RNG& rng) noexcept {
    rng.seed(static_cast<uint64_t>(primitive) * 1000003ull + static_cast<uint64_t>(sample), 1ull);
    float u = rng.next_float(), v = rng.next_float();
    if (u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    return {u, v, 1.0f - u - v};
}

}  // namespace tarn::transport
