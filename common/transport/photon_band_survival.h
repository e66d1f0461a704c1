#pragma once
// Which bands of a forward or flux photon go on after it scattered. Each band
// is weighed against its own weight at the start, never against another
// band's, so that a band's path and numbers are those of a photon of that
// band alone, whatever the light of the other bands (their units or their
// scale): a photon goes on while one of its bands does. A band that ends
// keeps a weight of 0, which every tally skips. The Vulkan photons port these
// two rules (vulkan/shaders/photon_band_survival.glsl).

#include <algorithm>
#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::transport {

// The part of its own start below which a band's weight counts as absorbed.
inline constexpr double kPhotonAliveFraction = 1e-8;

// `weights` and `starts` are anything indexed by band giving a double (the
// photon's weights as scattering has left them, and its weights at the
// start). A band at or below kPhotonAliveFraction of its start (or not a
// number) ends. False when none is left.
template <class Weights, class Starts>
TARN_HOST_DEVICE bool keep_photon_bands(Weights& weights, const Starts& starts, int32_t bands) noexcept {
    bool alive = false;
    for (int32_t b = 0; b < bands; ++b) {
        if (weights[b] > kPhotonAliveFraction * starts[b]) alive = true;
        else weights[b] = 0.0;
    }
    return alive;
}

// Russian roulette of the bands left, against one draw `u` they share: a
// band survives with its weight over its start as a float, capped at 0.95,
// and is divided by that chance; the others end. False when none is left.
template <class Weights, class Starts>
TARN_HOST_DEVICE bool play_photon_band_roulette(Weights& weights, const Starts& starts, int32_t bands,
                                                float u) noexcept {
    bool alive = false;
    for (int32_t b = 0; b < bands; ++b) {
        if (!(weights[b] > 0.0)) continue;
        const float q = std::min(static_cast<float>(weights[b] / starts[b]), 0.95f);
        if (u >= q) {
            weights[b] = 0.0;
            continue;
        }
        weights[b] = weights[b] * (1.0 / q);
        alive = true;
    }
    return alive;
}

}  // namespace tarn::transport
