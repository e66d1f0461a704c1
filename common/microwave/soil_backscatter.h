#pragma once
// Backscatter of a rough bare soil (active sensing): a semi-empirical model
// driven by the Fresnel reflectivities and the normalised roughness ks.

#include "common/microwave/complex_number.h"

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
SoilBackscatter soil_backscatter(float frequency, float mu, float rms_height, Permittivity eps);

}  // namespace tarn::microwave
