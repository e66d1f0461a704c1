#pragma once
// The temperatures and emissivity of one material at one shading point and band.

#include <cmath>

#include "common/device/host_device.h"

namespace tarn {

// The hottest temperature that emits, in K: far above any surface, and low
// enough that every pass's emission (the fourth power of the Stefan-Boltzmann
// law, Planck's radiance at its peak) stays within float range.
inline constexpr float kHottestEmittingTemperature = 1.0e9f;

// A temperature emits only when finite, above 0 K and at most the hottest
// that emits: a material's, an instance's or a primitive's temperature is
// stored as passed, and any other value gives no emission where it is read.
TARN_HOST_DEVICE inline bool emitting_temperature(float t) {
    return std::isfinite(t) && t > 0.0f && t <= kHottestEmittingTemperature;
}

struct ThermalClosure {
    float temperature = 0.0f;         // K, when no sunlit/shaded split applies
    float temperature_sunlit = 0.0f;  // K
    float temperature_shaded = 0.0f;  // K
    float emissivity = 0.0f;          // [0, 1] at the band
    bool split_sunlit_shaded = false; // the renderer picks sunlit or shaded by a shadow test
    bool valid = false;
};

}  // namespace tarn
