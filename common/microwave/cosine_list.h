#pragma once
// The list of incidence cosines the per-direction evaluators take.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/device/host_device.h"
#include "common/microwave/float_array_view.h"

namespace tarn::microwave {

// Number of cosines; throws std::invalid_argument "cosines must be a 1D array"
// for any other number of dimensions.
std::size_t checked_cosine_count(const FloatArrayView& cosines);

// |cosine| floored at 0.001: the evaluators ignore the side a direction
// comes from and never evaluate exactly at grazing incidence.
TARN_HOST_DEVICE inline float incidence_mu(float cosine) { return std::max(std::fabs(cosine), 0.001f); }

}  // namespace tarn::microwave
