#pragma once
// Soil permittivity by mixing complex refractive indices of dry soil, bound
// water and free water (model code 0).

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/microwave/complex_number.h"

namespace tarn::microwave {

namespace detail {

struct RefractiveIndex {
    float n = 0.0f;      // real part
    float kappa = 0.0f;  // extinction
};

TARN_HOST_DEVICE inline RefractiveIndex refractive_index(float eps_re, float eps_im) {
    const float mag = std::sqrt(eps_re * eps_re + eps_im * eps_im);
    return {std::sqrt((mag + eps_re) / 2.0f), std::sqrt((mag - eps_re) / 2.0f)};
}

}  // namespace detail

// frequency in Hz; clay fraction and volumetric moisture as fractions.
// Returns (eps', eps'') with eps'' >= 0 for a lossy soil. No input checks.
TARN_HOST_DEVICE inline Permittivity refractive_mixing_soil_permittivity(float frequency, float clay_fraction,
                                                                        float volumetric_moisture) {
    const float omega = kTwoPi * frequency;
    const float c = clay_fraction;
    const float m = volumetric_moisture;

    const float n_dry = 1.634f - 0.539f * c + 0.2748f * c * c;
    const float kappa_dry = 0.03952f - 0.04038f * c;
    const float m_transition = 0.02863f + 0.30673f * c;

    // Bound water: Debye relaxation plus an ionic conduction loss.
    const float delta_b = 79.8f - 85.4f * c + 32.7f * c * c - 4.9f;
    const float x_b = (1.062e-11f + 3.45e-12f * c) * omega;
    const float den_b = 1.0f + x_b * x_b;
    const detail::RefractiveIndex bound = detail::refractive_index(
        4.9f + delta_b / den_b, x_b * delta_b / den_b + (0.3112f + 0.467f * c) / (8.854e-12f * omega));

    // Free water: Debye relaxation only.
    const float x_u = 8.837e-12f * omega;
    const float den_u = 1.0f + x_u * x_u;
    const detail::RefractiveIndex free = detail::refractive_index(4.9f + 95.1f / den_u, 95.1f * x_u / den_u);

    float n, kappa;
    if (m <= m_transition) {
        n = n_dry + (bound.n - 1.0f) * m;
        kappa = kappa_dry + bound.kappa * m;
    } else {
        n = n_dry + (bound.n - 1.0f) * m_transition + (free.n - 1.0f) * (m - m_transition);
        kappa = kappa_dry + bound.kappa * m_transition + free.kappa * (m - m_transition);
    }
    return {n * n - kappa * kappa, 2.0f * n * kappa};
}

}  // namespace tarn::microwave
