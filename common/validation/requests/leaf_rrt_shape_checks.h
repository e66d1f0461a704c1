#pragma once
// The dimension checks of a turbid leaf radiative-transfer call made with
// the scene's per-medium optics: each array's shape against the others and
// against the scene, in a fixed order, before any value is read.

#include <cstdint>

#include "common/requests/leaf_rrt_request.h"

namespace tarn::validation {

// `media`: the scene's optical turbid media; `instances`: its instances,
// which the longwave arrays follow in thermal mode. Throws
// std::runtime_error naming the first array of the wrong shape.
void check_leaf_rrt_shapes(const requests::LeafRRTRequest& request, int64_t media, int64_t instances);

}  // namespace tarn::validation
