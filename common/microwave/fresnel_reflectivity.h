#pragma once
// Power reflectivities of a flat dielectric half-space seen from free space.

#include "common/device/host_device.h"
#include "common/microwave/complex_number.h"

namespace tarn::microwave {

struct PolarizedReflectivity {
    float h = 0.0f;
    float v = 0.0f;
};

// Reflectivities for incidence cosine `mu` (callers floor it at 0.001). The
// result does not depend on the sign convention of eps''.
TARN_HOST_DEVICE inline PolarizedReflectivity fresnel_reflectivity_hv(float mu, Permittivity eps) {
    const float sin2 = 1.0f - mu * mu;
    // k = sqrt(eps - sin^2): the normal wavenumber in the medium, with the
    // imaginary part on the side of the eps'' passed in.
    const Complexf k = principal_sqrt(Complexf(eps.re - sin2, eps.im));
    const Complexf m(mu);
    const Complexf eps_mu = eps * mu;
    return {norm2((m - k) / (m + k)), norm2((eps_mu - k) / (eps_mu + k))};
}

}  // namespace tarn::microwave
