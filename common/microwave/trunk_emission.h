#pragma once
// Emission of a trunk surface seen along a list of directions.

#include <cstddef>

#include "common/device/host_device.h"
#include "common/microwave/cosine_list.h"
#include "common/microwave/emitted_temperature.h"
#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/trunk_parameters.h"
#include "common/microwave/trunk_permittivity.h"

namespace tarn::microwave {

// What a trunk's rows share whatever the direction: its permittivity at its
// temperature (trunk_permittivity), which one that does not emit does not
// give: the trunk then takes no part (rows of 0).
struct TrunkResponse {
    Permittivity eps;
    float temperature = 0.0f;  // K
    bool silent = false;
};

TARN_HOST_DEVICE inline TrunkResponse trunk_response(float frequency, const MwTrunkParams& trunk) {
    TrunkResponse r;
    r.silent = !emitting_temperature(trunk.temperature);
    if (r.silent) return r;
    r.eps = trunk_permittivity(frequency, trunk.moisture, trunk.temperature);
    r.temperature = trunk.temperature;
    return r;
}

// One row of 4 at an incidence cosine: (TB_H, TB_V, Gamma_H, Gamma_V) of a
// flat wood surface of the trunk's permittivity at its temperature.
TARN_HOST_DEVICE inline void trunk_emission_row(const TrunkResponse& t, float cosine, float row[4]) {
    if (t.silent) {
        for (int c = 0; c < 4; ++c) row[c] = 0.0f;
        return;
    }
    const PolarizedReflectivity r = fresnel_reflectivity_hv(incidence_mu(cosine), t.eps);
    row[0] = (1.0f - r.h) * t.temperature;
    row[1] = (1.0f - r.v) * t.temperature;
    row[2] = r.h;
    row[3] = r.v;
}

// `out` holds n rows of 4 (trunk_emission_row), for each incidence cosine.
void evaluate_microwave_trunk(float frequency, const MwTrunkParams& trunk, const float* cosines, std::size_t n,
                              float* out);

}  // namespace tarn::microwave
