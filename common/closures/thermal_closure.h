#pragma once
// The temperatures and emissivity of one material at one shading point and band.

namespace tarn {

struct ThermalClosure {
    float temperature = 0.0f;         // K, when no sunlit/shaded split applies
    float temperature_sunlit = 0.0f;  // K
    float temperature_shaded = 0.0f;  // K
    float emissivity = 0.0f;          // [0, 1] at the band
    bool split_sunlit_shaded = false; // the renderer picks sunlit or shaded by a shadow test
    bool valid = false;
};

}  // namespace tarn
