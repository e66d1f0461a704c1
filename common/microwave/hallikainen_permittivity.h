#pragma once
// Soil permittivity by the Hallikainen polynomials in sand, clay and moisture,
// tabulated at nine frequencies from 1.4 to 18 GHz (model code 2).

#include "common/microwave/complex_number.h"

namespace tarn::microwave {

// frequency in Hz; fractions as fractions. Coefficients are interpolated
// linearly between table frequencies, extended along the 1.4-4 GHz line below
// 1.4 GHz and held at the 18 GHz row above it. eps'' is floored at 0.
Permittivity hallikainen_soil_permittivity(float frequency, float sand_fraction, float clay_fraction,
                                           float volumetric_moisture);

}  // namespace tarn::microwave
