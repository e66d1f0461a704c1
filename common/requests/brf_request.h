#pragma once
// Directional reflectance (simulate_brf_cpu and its GPU forms): one backward
// view from far along each direction over the scene's footprint.

#include <cstdint>

#include "common/requests/array_view.h"

namespace tarn::requests {

struct BrfRequest {
    FloatArray directions;  // flat, 3 per view, toward the viewer
    int64_t num_photons = 0;  // sets the passes per pixel of each view
    int32_t max_depth = 16;
};

}  // namespace tarn::requests
