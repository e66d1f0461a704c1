#pragma once
// Black-body spectral radiance for thermal emission. Evaluated per sample by
// the renderers' workers: pure, never throws, allocates nothing.

#include <cmath>
#include <limits>

#include "common/device/host_device.h"

namespace tarn {

namespace planck_detail {

constexpr double kPlanckTimesLightSpeed = 1.9864458571489286e-25;  // hc, J m
constexpr double kBoltzmann = 1.380649e-23;                         // k, J/K
constexpr double kFirstRadiationConstantL = 1.1910429723971884e-16;  // c1L = 2hc^2, W m^2 sr^-1
constexpr double kPerMetreToPerNanometre = 1e-9;

}  // namespace planck_detail

// Spectral radiance in W m^-2 sr^-1 nm^-1 of a black body at `temperature`
// (kelvin) and `wavelength` (nm), in float64. 0 for a non-positive (or NaN)
// temperature or wavelength, and where hc/(lambda k T) exceeds 700, past
// which exp would leave the float64 range.
TARN_HOST_DEVICE inline double planck_spectral_radiance(double wavelength, double temperature) {
    // Negated tests so that NaN arguments also give 0.
    if (!(temperature > 0.0) || !(wavelength > 0.0)) return 0.0;
    const double lambda = wavelength * 1e-9;
    const double x = planck_detail::kPlanckTimesLightSpeed / (lambda * planck_detail::kBoltzmann * temperature);
    if (!(x <= 700.0)) return 0.0;
    const double lambda5 = lambda * lambda * lambda * lambda * lambda;
    // expm1 keeps the Rayleigh-Jeans end (x << 1) accurate.
    return planck_detail::kFirstRadiationConstantL / (lambda5 * std::expm1(x)) * planck_detail::kPerMetreToPerNanometre;
}

// The same rounded to float32 (infinity beyond its range).
TARN_HOST_DEVICE inline float planck_radiance(float wavelength, float temperature) {
    const double radiance = planck_spectral_radiance(wavelength, temperature);
    // A double beyond float range has no defined float conversion.
    if (!(radiance <= static_cast<double>(std::numeric_limits<float>::max())))
        return std::numeric_limits<float>::infinity();
    return static_cast<float>(radiance);
}

}  // namespace tarn
