/*
 * Computes a trunk's temperature and permittivity once, then writes one emission row of four
 * values for each incidence cosine.
 */
#include "common/microwave/trunk_emission.h"

namespace tarn::microwave {

void evaluate_microwave_trunk(float frequency, const MwTrunkParams& trunk, const float* cosines, std::size_t n,
                              float* out) {
    const TrunkResponse response = trunk_response(frequency, trunk);
    for (std::size_t i = 0; i < n; ++i) trunk_emission_row(response, cosines[i], out + 4 * i);
}

}  // namespace tarn::microwave
