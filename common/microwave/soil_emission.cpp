/*
 * Blends soil temperatures by moisture and turns smooth-surface reflectivity into rough-surface
 * reflectivity and emission.
 */
#include "common/microwave/soil_emission.h"

#include <algorithm>
#include <cmath>

#include "common/microwave/fresnel_reflectivity.h"

namespace tarn::microwave {

float soil_effective_temperature(const SoilParameters& soil) {
    // Moisture 0 gives the deep temperature, 0.3 or more the surface one. At 0.03 the weight is
    // 0.1^0.3, about 0.5, so 280 K deep and 300 K surface give about 290 K.
    const float weight = std::min(std::pow(std::min(soil.volumetric_moisture / 0.3f, 10.0f), 0.3f), 1.0f);
    return soil.deep_temperature + (soil.surface_temperature - soil.deep_temperature) * weight;
}

SoilEmission soil_emission(float mu, const SoilParameters& soil, Permittivity eps, float effective_temperature) {
    const PolarizedReflectivity smooth = fresnel_reflectivity_hv(mu, eps);
    // The floor keeps the powers below finite at grazing incidence, even for a negative exponent.
    const float mu_r = std::max(mu, 0.01f);
    const float h = soil.roughness_h;
    const float q = soil.polarization_mixing_q;
    const float loss_h = std::exp(-h * std::pow(mu_r, soil.roughness_exponent_h));
    const float loss_v = std::exp(-h * std::pow(mu_r, soil.roughness_exponent_v));
    const float gamma_h = std::min(std::max(((1.0f - q) * smooth.h + q * smooth.v) * loss_h, 0.0f), 1.0f);
    const float gamma_v = std::min(std::max(((1.0f - q) * smooth.v + q * smooth.h) * loss_v, 0.0f), 1.0f);
    return {(1.0f - gamma_h) * effective_temperature, (1.0f - gamma_v) * effective_temperature, gamma_h, gamma_v};
}

}  // namespace tarn::microwave
