#pragma once
// Permittivity of wood as dry matter mixed with bound and free water.

#include "common/microwave/complex_number.h"

namespace tarn::microwave {

// Debye permittivity of free (pure) water at `frequency` Hz and `celsius`.
Permittivity free_water_permittivity(float frequency, float celsius);

// Trunk permittivity for a water content `moisture` (half of it counts, the
// first 0.12 as bound water, the rest as free water) at `temperature` K.
// Dry wood (moisture 0) is exactly 1.5 + 0j.
Permittivity trunk_permittivity(float frequency, float moisture, float temperature);

}  // namespace tarn::microwave
