#pragma once
// Thermal emission of a rough bare soil (passive sensing).

#include "common/microwave/complex_number.h"
#include "common/microwave/soil_parameters.h"

namespace tarn::microwave {

// Temperature the soil emits at, K: between the deep temperature (dry soil)
// and the surface temperature (moisture 0.3 and above).
float soil_effective_temperature(const SoilParameters& soil);

struct SoilEmission {
    float tb_h = 0.0f;  // brightness temperatures, K
    float tb_v = 0.0f;
    float gamma_h = 0.0f;  // rough-surface reflectivities
    float gamma_v = 0.0f;
};

// One direction: the smooth Fresnel reflectivities mixed by Q and reduced by
// the roughness loss exp(-h mu^N), emitting at `effective_temperature`.
SoilEmission soil_emission(float mu, const SoilParameters& soil, Permittivity eps, float effective_temperature);

}  // namespace tarn::microwave
