#pragma once
// Emission of a trunk surface seen along a list of directions.

#include <cstddef>

#include "common/microwave/trunk_parameters.h"

namespace tarn::microwave {

// `out` holds n rows of 4: (TB_H, TB_V, Gamma_H, Gamma_V) of a flat wood
// surface at the trunk temperature, for each incidence cosine.
void evaluate_microwave_trunk(float frequency, const MwTrunkParams& trunk, const float* cosines, std::size_t n,
                              float* out);

}  // namespace tarn::microwave
