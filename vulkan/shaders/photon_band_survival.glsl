// Which bands of a photon go on after it scattered, the processor's
// photon_band_survival.h rule for rule: each band is weighed against its own
// weight at the start, so that its path and numbers are those of a photon of
// that band alone. A band that ends keeps a weight of 0, which every tally
// skips. The includer defines PHOTON_BANDS, the bands one photon carries,
// and enables GL_EXT_control_flow_attributes.

// The part of its own start below which a band's weight counts as absorbed.
const float kPhotonAliveFraction = 1e-8;

// The first `count` weights as scattering has left them, against their
// starts: a band at or below kPhotonAliveFraction of its start (or not a
// number) ends. False when none is left.
bool keep_photon_bands(inout float weights[PHOTON_BANDS], float starts[PHOTON_BANDS], int count) {
    bool alive = false;
    [[dont_unroll]] for (int b = 0; b < count; ++b) {
        if (weights[b] > kPhotonAliveFraction * starts[b]) alive = true;
        else weights[b] = 0.0;
    }
    return alive;
}

// Russian roulette of the bands left, against one draw `u` they share: a
// band survives with its weight over its start, capped at 0.95, and is
// divided by that chance; the others end. False when none is left.
bool play_photon_band_roulette(inout float weights[PHOTON_BANDS], float starts[PHOTON_BANDS], int count, float u) {
    bool alive = false;
    [[dont_unroll]] for (int b = 0; b < count; ++b) {
        if (!(weights[b] > 0.0)) continue;
        const float q = min(weights[b] / starts[b], 0.95);
        if (u >= q) {
            weights[b] = 0.0;
            continue;
        }
        weights[b] *= 1.0 / q;
        alive = true;
    }
    return alive;
}
