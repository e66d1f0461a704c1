#pragma once
// Scattering amplitudes of an infinitely long dielectric cylinder under
// oblique incidence, as a sum over 31 cylindrical modes.

#include "common/microwave/complex_number.h"

namespace tarn::microwave {

inline constexpr int kCylinderModes = 31;

struct CylinderAmplitudes {
    Complexf t1;  // co-polarised, field in the plane of the axis
    Complexf t2;  // co-polarised, field normal to the axis
    Complexf t3;  // cross-polarised coupling
};

// frequency in Hz, radius in m, `eps` the cylinder permittivity (only |eps''|
// is used), `psi` the elevation of the incident direction above the plane
// normal to the axis, `phi` the azimuth between incident and scattered
// directions around the axis (phi = pi is forward scattering). Zero when the
// incidence runs along the axis (|cos psi| < 1e-6). The series runs in double.
CylinderAmplitudes cylinder_scattering_amplitudes(float frequency, float radius, Permittivity eps, float psi,
                                                  float phi);

}  // namespace tarn::microwave
