#include "common/illumination/planck_radiance.h"

#include <cmath>
#include <limits>

namespace tarn {

namespace {
constexpr double kSecondRadiationConstant = 0.014387768775039337;   // c2 = hc/k, m K
constexpr double kFirstRadiationConstantL = 1.1910429723971884e-16;  // c1L = 2hc^2, W m^2 sr^-1
constexpr double kPerMetreToPerNanometre = 1e-9;
}  // namespace

float planck_radiance(float wavelength, float temperature) {
    // Negated tests so that NaN arguments also give 0.
    if (!(temperature > 0.0f) || !(wavelength > 0.0f)) return 0.0f;
    const double lambda = static_cast<double>(wavelength) * 1e-9;
    const double x = kSecondRadiationConstant / (lambda * static_cast<double>(temperature));
    if (x > 500.0) return 0.0f;
    const double lambda5 = lambda * lambda * lambda * lambda * lambda;
    // expm1 keeps the Rayleigh-Jeans end (x << 1) accurate.
    const double radiance = kFirstRadiationConstantL / (lambda5 * std::expm1(x)) * kPerMetreToPerNanometre;
    // A double beyond float range has no defined float conversion.
    if (!(radiance <= static_cast<double>(std::numeric_limits<float>::max())))
        return std::numeric_limits<float>::infinity();
    return static_cast<float>(radiance);
}

}  // namespace tarn
