#pragma once
// Soil permittivity by the Hallikainen polynomials in sand, clay and moisture,
// tabulated at nine frequencies from 1.4 to 18 GHz (model code 2).

#include "common/device/host_device.h"
#include "common/microwave/complex_number.h"

namespace tarn::microwave {

namespace detail {

TARN_HOST_DEVICE inline float hallikainen_polynomial(const float (&k)[9], float sand_pct, float clay_pct, float m) {
    return (k[0] + k[1] * sand_pct + k[2] * clay_pct) + (k[3] + k[4] * sand_pct + k[5] * clay_pct) * m +
           (k[6] + k[7] * sand_pct + k[8] * clay_pct) * m * m;
}

}  // namespace detail

// frequency in Hz; fractions as fractions. Coefficients are interpolated
// linearly between table frequencies, extended along the 1.4-4 GHz line below
// 1.4 GHz and held at the 18 GHz row above it. eps'' is floored at 0.
TARN_HOST_DEVICE inline Permittivity hallikainen_soil_permittivity(float frequency, float sand_fraction,
                                                                   float clay_fraction, float volumetric_moisture) {
    // The tables live in the function so that the device build has them.
    constexpr int kFrequencies = 9;
    constexpr float kFrequencyGHz[kFrequencies] = {1.4f, 4.0f, 6.0f, 8.0f, 10.0f, 12.0f, 14.0f, 16.0f, 18.0f};

    // Per frequency: a0 a1 a2 b0 b1 b2 c0 c1 c2; the value is
    // (a0 + a1 S + a2 C) + (b0 + b1 S + b2 C) m + (c0 + c1 S + c2 C) m^2, S and C in percent.
    constexpr float kReal[kFrequencies][9] = {
        {2.862f, -0.012f, 0.001f, 3.803f, 0.462f, -0.341f, 119.006f, -0.500f, 0.633f},
        {2.927f, -0.012f, -0.001f, 5.505f, 0.371f, 0.062f, 114.826f, -0.389f, -0.547f},
        {1.993f, 0.002f, 0.015f, 38.086f, -0.176f, -0.633f, 10.720f, 1.256f, 1.522f},
        {1.997f, 0.002f, 0.018f, 25.579f, -0.170f, -0.412f, 39.793f, 0.723f, 0.941f},
        {2.502f, -0.003f, -0.003f, 10.101f, 0.221f, -0.004f, 77.482f, -0.061f, -0.135f},
        {2.200f, -0.001f, 0.012f, 26.473f, 0.013f, -0.523f, 34.333f, 0.284f, 1.062f},
        {2.301f, 0.001f, 0.009f, 17.918f, 0.084f, -0.282f, 50.149f, 0.012f, 0.387f},
        {2.237f, 0.002f, 0.009f, 15.505f, 0.076f, -0.217f, 48.260f, 0.168f, 0.289f},
        {1.912f, 0.007f, 0.021f, 29.123f, -0.190f, -0.545f, 6.960f, 0.822f, 1.195f},
    };
    constexpr float kImag[kFrequencies][9] = {
        {0.356f, -0.003f, -0.008f, 5.507f, 0.044f, -0.002f, 17.753f, -0.313f, 0.206f},
        {0.004f, 0.001f, 0.002f, 0.951f, 0.005f, -0.010f, 16.759f, 0.192f, 0.290f},
        {-0.123f, 0.002f, 0.003f, 7.502f, -0.058f, -0.116f, 2.942f, 0.452f, 0.543f},
        {-0.201f, 0.003f, 0.003f, 11.266f, -0.085f, -0.155f, 0.194f, 0.584f, 0.581f},
        {-0.070f, 0.000f, 0.001f, 6.620f, 0.015f, -0.081f, 21.578f, 0.293f, 0.332f},
        {-0.142f, 0.001f, 0.003f, 11.868f, -0.059f, -0.225f, 7.817f, 0.570f, 0.801f},
        {-0.096f, 0.001f, 0.002f, 8.583f, -0.005f, -0.153f, 28.707f, 0.297f, 0.357f},
        {-0.027f, -0.001f, 0.003f, 6.179f, 0.074f, -0.086f, 34.126f, 0.143f, 0.206f},
        {-0.071f, 0.000f, 0.003f, 6.938f, 0.029f, -0.128f, 29.945f, 0.275f, 0.377f},
    };
    const float ghz = frequency / 1e9f;
    const float sand_pct = 100.0f * sand_fraction;
    const float clay_pct = 100.0f * clay_fraction;

    float real[9];
    float imag[9];
    if (ghz >= kFrequencyGHz[kFrequencies - 1]) {
        for (int i = 0; i < 9; ++i) {
            real[i] = kReal[kFrequencies - 1][i];
            imag[i] = kImag[kFrequencies - 1][i];
        }
    } else {
        // Bins (F_low, F_high]; at or below 1.4 GHz (and for NaN) the first
        // bin's line is extended rather than clamped.
        int hi = 1;
        while (hi < kFrequencies - 1 && ghz > kFrequencyGHz[hi]) ++hi;
        const int lo = hi - 1;
        const float t = (ghz - kFrequencyGHz[lo]) / (kFrequencyGHz[hi] - kFrequencyGHz[lo]);
        for (int i = 0; i < 9; ++i) {
            real[i] = kReal[lo][i] + t * (kReal[hi][i] - kReal[lo][i]);
            imag[i] = kImag[lo][i] + t * (kImag[hi][i] - kImag[lo][i]);
        }
    }
    const float eps_im = detail::hallikainen_polynomial(imag, sand_pct, clay_pct, volumetric_moisture);
    return {detail::hallikainen_polynomial(real, sand_pct, clay_pct, volumetric_moisture),
            eps_im < 0.0f ? 0.0f : eps_im};
}

}  // namespace tarn::microwave
