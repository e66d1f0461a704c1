#pragma once
// Soil permittivity by the semi-empirical mixing model of free water with
// texture-dependent exponents (model code 1 and every code other than 0, 2).

#include "common/microwave/complex_number.h"

namespace tarn::microwave {

// frequency in Hz; fractions as fractions; water temperature in degrees C.
// Returns (eps', eps''). The conduction loss of the model grows as 1/moisture;
// a moisture at or below zero is taken as dry soil, whose limit is
// ((1.833173)^(1/0.65), 0), so the result stays finite. A free-water loss
// that the (negative) conductivity term of a sandy soil would make negative
// is taken as 0.
Permittivity semi_empirical_soil_permittivity(float frequency, float sand_fraction, float clay_fraction,
                                              float volumetric_moisture, float water_celsius);

}  // namespace tarn::microwave
