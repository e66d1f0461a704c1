#pragma once
// Emission of a trunk surface seen along a list of directions.

#include <cstddef>

#include "common/device/host_device.h"
#include "common/microwave/cosine_list.h"
#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/trunk_parameters.h"
#include "common/microwave/trunk_permittivity.h"

namespace tarn::microwave {

// One row of 4 at an incidence cosine: (TB_H, TB_V, Gamma_H, Gamma_V) of a
// flat wood surface of permittivity `eps` (trunk_permittivity) at the trunk
// temperature.
TARN_HOST_DEVICE inline void trunk_emission_row(Permittivity eps, float temperature, float cosine, float row[4]) {
    const PolarizedReflectivity r = fresnel_reflectivity_hv(incidence_mu(cosine), eps);
    row[0] = (1.0f - r.h) * temperature;
    row[1] = (1.0f - r.v) * temperature;
    row[2] = r.h;
    row[3] = r.v;
}

// `out` holds n rows of 4 (trunk_emission_row), for each incidence cosine.
void evaluate_microwave_trunk(float frequency, const MwTrunkParams& trunk, const float* cosines, std::size_t n,
                              float* out);

}  // namespace tarn::microwave
