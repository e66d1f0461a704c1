#pragma once
// Soil permittivity by the semi-empirical mixing model of free water with
// texture-dependent exponents (model code 1 and every code other than 0, 2).

#include <algorithm>
#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/microwave/complex_number.h"

namespace tarn::microwave {

namespace semi_empirical {

constexpr float kAlpha = 0.65f;
constexpr float kInverseAlpha = 1.5384616f;
constexpr float kSalinity = 0.65f;
// 1 + rho_b/rho_s * (eps_solid^alpha - 1) of the mineral phase.
constexpr float kSolidTerm = 1.833173f;

}  // namespace semi_empirical

// frequency in Hz; fractions as fractions; water temperature in degrees C.
// Returns (eps', eps''). The conduction loss of the model grows as 1/moisture;
// a moisture at or below zero is taken as dry soil, whose limit is
// ((1.833173)^(1/0.65), 0), so the result stays finite. A free-water loss
// that the (negative) conductivity term of a sandy soil would make negative
// is taken as 0.
TARN_HOST_DEVICE inline Permittivity semi_empirical_soil_permittivity(float frequency, float sand_fraction,
                                                                      float clay_fraction, float volumetric_moisture,
                                                                      float water_celsius) {
    using namespace semi_empirical;
    const float m = volumetric_moisture;
    // Dry soil: the water terms vanish (m^beta -> 0, and m^beta'' * (1/m)^alpha
    // -> 0 since beta'' > alpha for fractions in [0, 1]). Taken explicitly
    // because the conduction term below divides by m.
    if (m <= 0.0f) return {std::pow(kSolidTerm, kInverseAlpha), 0.0f};

    const float s = sand_fraction;
    const float c = clay_fraction;
    const float t = water_celsius;
    const float t2 = t * t;
    const float t3 = t2 * t;

    // Relaxation polynomial times f (the polynomial already carries 2*pi*tau).
    const float x = frequency * (1.1109e-10f - 3.824e-12f * t + 6.938e-14f * t2 - 5.096e-16f * t3) *
                    (1.0f + 2.282e-5f * kSalinity * t - 0.00049646996f - 3.2785997e-6f + 3.0346059e-9f);
    const float delta = (87.134f - 0.1949f * t - 0.01276f * t2 + 0.0002491f * t3) *
                            (1.0f + 1.613e-5f * kSalinity * t - 0.0023764f + 1.3562249e-5f - 1.1622129e-7f) -
                        4.9f;
    const float den = 1.0f + x * x;
    const float fw_re = 4.9f + delta / den;
    // The effective conductivity term turns negative for sandy soils (sand
    // above about 0.37 without clay); where it outweighs the relaxation loss
    // the free-water loss is taken as zero rather than raising a negative
    // number to a fractional power (NaN).
    const float fw_im = std::max(x * delta / den + (0.83692f - 2.256f * s + 1.594f * c) * 1.38f /
                                                       (kTwoPi * frequency * 8.854e-12f * 2.66f * m),
                                 0.0f);

    const float beta_re = 1.275f - 0.519f * s - 0.152f * c;
    const float beta_im = 1.338f - 0.603f * s - 0.166f * c;
    // The alpha-power mixing rule: eps^a = 1 + rho_b/rho_s (eps_s^a - 1) + m^beta' eps_fw^a - m, the
    // first two terms being kSolidTerm.
    const float eps_re = std::pow(std::pow(m, beta_re) * std::pow(fw_re, kAlpha) + kSolidTerm - m, kInverseAlpha);
    const float eps_im = std::pow(std::pow(m, beta_im) * std::pow(fw_im, kAlpha), kInverseAlpha);
    return {eps_re, eps_im};
}

}  // namespace tarn::microwave
