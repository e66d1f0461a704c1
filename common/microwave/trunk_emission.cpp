#include "common/microwave/trunk_emission.h"

#include "common/microwave/cosine_list.h"
#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/trunk_permittivity.h"

namespace tarn::microwave {

void evaluate_microwave_trunk(float frequency, const MwTrunkParams& trunk, const float* cosines, std::size_t n,
                              float* out) {
    const Permittivity eps = trunk_permittivity(frequency, trunk.moisture, trunk.temperature);
    for (std::size_t i = 0; i < n; ++i) {
        const PolarizedReflectivity r = fresnel_reflectivity_hv(incidence_mu(cosines[i]), eps);
        float* row = out + 4 * i;
        row[0] = (1.0f - r.h) * trunk.temperature;
        row[1] = (1.0f - r.v) * trunk.temperature;
        row[2] = r.h;
        row[3] = r.v;
    }
}

}  // namespace tarn::microwave
