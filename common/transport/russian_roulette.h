#pragma once
// Russian roulette over a path's band weights: the path survives with the
// largest weight's probability relative to a reference (at most 0.95) and is
// reweighted by its inverse. One draw.

#include <algorithm>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/sampling/pcg32.h"

namespace tarn::transport {

// `weights` is anything indexed by band giving a double (an array or a view
// into a path buffer). The chance of surviving is the largest weight over
// `reference`: a path's throughput plays with reference 1, a photon whose
// weights carry its light with its largest starting weight, so that its
// chance does not depend on the light's units or scale. False when the path
// ends.
template <class Weights>
TARN_HOST_DEVICE bool russian_roulette(Weights& weights, int32_t bands, RNG& rng, double reference = 1.0) noexcept {
    // The first largest, as std::max_element finds it.
    double largest = weights[0];
    for (int32_t b = 1; b < bands; ++b)
        if (largest < weights[b]) largest = weights[b];
    const float q = std::min(std::max(static_cast<float>(largest / reference), 0.0f), 0.95f);
    if (!(q > 0.0f)) return false;
    if (rng.next_float() >= q) return false;
    const double inv = 1.0 / q;
    for (int32_t b = 0; b < bands; ++b) weights[b] = weights[b] * inv;
    return true;
}

}  // namespace tarn::transport
