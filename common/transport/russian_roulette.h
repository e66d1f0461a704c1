#pragma once
// Russian roulette over a backward path's band throughputs: the path
// survives with the largest throughput's probability (at most 0.95) and is
// reweighted by its inverse. One draw. (Forward and flux photons play each
// band on its own: photon_band_survival.h.)

#include <algorithm>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/sampling/pcg32.h"

namespace tarn::transport {

// `weights` is anything indexed by band giving a double (an array or a view
// into a path buffer). False when the path ends.
template <class Weights>
TARN_HOST_DEVICE bool russian_roulette(Weights& weights, int32_t bands, RNG& rng) noexcept {
    // The first largest, as std::max_element finds it.
    double largest = weights[0];
    for (int32_t b = 1; b < bands; ++b)
        if (largest < weights[b]) largest = weights[b];
    const float q = std::min(std::max(static_cast<float>(largest), 0.0f), 0.95f);
    if (!(q > 0.0f)) return false;
    if (rng.next_float() >= q) return false;
    const double inv = 1.0 / q;
    for (int32_t b = 0; b < bands; ++b) weights[b] = weights[b] * inv;
    return true;
}

}  // namespace tarn::transport
