#pragma once
// Backscatter of a rough bare soil (active sensing): a semi-empirical model
// driven by the Fresnel reflectivities and the normalised roughness ks.

#include <algorithm>
#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/microwave/complex_number.h"
#include "common/microwave/fresnel_reflectivity.h"

namespace tarn::microwave {

// Linear backscatter coefficients of one direction.
struct SoilBackscatter {
    float hh = 0.0f;
    float hv = 0.0f;
    float vh = 0.0f;
    float vv = 0.0f;
};

// frequency in Hz, `mu` the incidence cosine (already floored), `rms_height`
// in metres, `eps` the soil permittivity.
TARN_HOST_DEVICE inline SoilBackscatter soil_backscatter(float frequency, float mu, float rms_height,
                                                         Permittivity eps) {
    const float theta = std::acos(mu);
    const PolarizedReflectivity r = fresnel_reflectivity_hv(mu, eps);

    // Nadir reflectivity: mean of the V and H Fresnel forms at normal incidence.
    const Complexf root = principal_sqrt(eps);
    const Complexf one(1.0f);
    const float gamma0 =
        std::max(0.5f * (norm2((eps - root) / (eps + root)) + norm2((one - root) / (one + root))), 0.001f);

    const float ks = std::max(std::min(kTwoPi * frequency / 2.998e8f * rms_height, 6.0f), 0.1f);
    const float decay = std::exp(-ks);
    const float sqrt_p =
        std::max(std::min(1.0f - std::pow(2.0f * theta / kPi, 1.0f / (3.0f * gamma0)) * decay, 0.99f), 0.05f);
    const float p = sqrt_p * sqrt_p;
    const float q = std::max(std::min(0.23f * std::sqrt(gamma0) * (1.0f - decay), 0.5f), 0.0f);
    const float g = 0.7f * (1.0f - std::exp(-0.65f * std::pow(ks, 1.8f)));
    const float mu2 = mu * mu;
    const float vv = std::max(mu2 * mu2 * g * (r.h + r.v) / sqrt_p, 0.0f);
    return {p * vv, q * vv, q * vv, vv};
}

}  // namespace tarn::microwave
