#pragma once
// The temperatures and emissivity of one material at one shading point and band.

#include <cmath>

#include "common/device/host_device.h"

namespace tarn {

// The hottest temperature that emits, in K: far above any surface, and low
// enough that every pass's emission stays finite (the fourth power of the
// Stefan-Boltzmann law in single precision overflows near 2.9e11 K).
inline constexpr float kHottestEmittingTemperature = 1.0e9f;

// A temperature emits by its formula when above 0 K and at most the hottest
// that emits; 0 K and below and NaN emit nothing. A hotter one, infinity
// included, is refused by the run that reads it before any work
// (validation/emitting_temperatures.h), so no pass meets one.
TARN_HOST_DEVICE inline bool emitting_temperature(float t) {
    return std::isfinite(t) && t > 0.0f && t <= kHottestEmittingTemperature;
}

// What those runs refuse: hotter than the hottest that emits, infinity
// included (NaN is no temperature and emits nothing).
TARN_HOST_DEVICE inline bool hotter_than_emits(float t) { return t > kHottestEmittingTemperature; }

struct ThermalClosure {
    float temperature = 0.0f;         // K, when no sunlit/shaded split applies
    float temperature_sunlit = 0.0f;  // K
    float temperature_shaded = 0.0f;  // K
    float emissivity = 0.0f;          // [0, 1] at the band
    bool split_sunlit_shaded = false; // the renderer picks sunlit or shaded by a shadow test
    bool valid = false;
};

}  // namespace tarn
