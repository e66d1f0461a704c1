#pragma once
// Power reflectivities of a flat dielectric half-space seen from free space.

#include "common/microwave/complex_number.h"

namespace tarn::microwave {

struct PolarizedReflectivity {
    float h = 0.0f;
    float v = 0.0f;
};

// Reflectivities for incidence cosine `mu` (callers floor it at 0.001). The
// result does not depend on the sign convention of eps''.
PolarizedReflectivity fresnel_reflectivity_hv(float mu, Permittivity eps);

}  // namespace tarn::microwave
