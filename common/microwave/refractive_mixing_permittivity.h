#pragma once
// Soil permittivity by mixing complex refractive indices of dry soil, bound
// water and free water (model code 0).

#include "common/microwave/complex_number.h"

namespace tarn::microwave {

// frequency in Hz; clay fraction and volumetric moisture as fractions.
// Returns (eps', eps'') with eps'' >= 0 for a lossy soil. No input checks.
Permittivity refractive_mixing_soil_permittivity(float frequency, float clay_fraction, float volumetric_moisture);

}  // namespace tarn::microwave
