#pragma once
// Permittivity of wood as dry matter mixed with bound and free water.

#include <algorithm>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/microwave/complex_number.h"

namespace tarn::microwave {

// Debye permittivity of free (pure) water at `frequency` Hz and `celsius`.
TARN_HOST_DEVICE inline Permittivity free_water_permittivity(float frequency, float celsius) {
    const float t = celsius;
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float delta = 88.045f - 0.4147f * t + 6.295e-4f * t2 + 1.075e-5f * t3 - 4.9f;
    // The polynomial is 2*pi*tau already, so it multiplies f, not omega.
    const float x = frequency * (1.1109e-10f - 3.824e-12f * t + 6.938e-14f * t2 - 5.096e-16f * t3);
    const float den = 1.0f + x * x;
    return {4.9f + delta / den, x * delta / den};
}

TARN_HOST_DEVICE inline Permittivity trunk_permittivity(float frequency, float moisture, float temperature) {
    const float half = 0.5f * moisture;
    const float bound_fraction = std::min(half, 0.12f);
    const float free_fraction = std::max(half - 0.12f, 0.0f);

    const Permittivity free = free_water_permittivity(frequency, temperature - 273.15f);
    const float x_b = 4e-11f * (kTwoPi * frequency);
    const float den_b = 1.0f + x_b * x_b;
    const Permittivity bound(4.9f + 52.8f / den_b, 52.8f * x_b / den_b);

    return {1.5f + bound_fraction * (bound.re - 1.5f) + free_fraction * (free.re - 1.0f),
            bound_fraction * bound.im + free_fraction * free.im};
}

// Trunk permittivity for a water content `moisture` (half of it counts, the
// first 0.12 as bound water, the rest as free water) at `temperature` K.
// Dry wood (moisture 0) is exactly 1.5 + 0j.

}  // namespace tarn::microwave
