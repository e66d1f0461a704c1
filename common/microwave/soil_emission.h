#pragma once
// Thermal emission of a rough bare soil (passive sensing).

#include <algorithm>
#include <cmath>

#include "common/device/host_device.h"
#include "common/microwave/complex_number.h"
#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/soil_parameters.h"

namespace tarn::microwave {

// Temperature the soil emits at, K: between the deep temperature (dry soil)
// and the surface temperature (moisture 0.3 and above).
TARN_HOST_DEVICE inline float soil_effective_temperature(const SoilParameters& soil) {
    const float weight = std::min(std::pow(std::min(soil.volumetric_moisture / 0.3f, 10.0f), 0.3f), 1.0f);
    return soil.deep_temperature + (soil.surface_temperature - soil.deep_temperature) * weight;
}

struct SoilEmission {
    float tb_h = 0.0f;  // brightness temperatures, K
    float tb_v = 0.0f;
    float gamma_h = 0.0f;  // rough-surface reflectivities
    float gamma_v = 0.0f;
};

// One direction: the smooth Fresnel reflectivities mixed by Q and reduced by
// the roughness loss exp(-h mu^N), emitting at `effective_temperature`.
TARN_HOST_DEVICE inline SoilEmission soil_emission(float mu, const SoilParameters& soil, Permittivity eps,
                                                   float effective_temperature) {
    const PolarizedReflectivity smooth = fresnel_reflectivity_hv(mu, eps);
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
