#pragma once
// A backward image (simulate_cpu and its GPU forms): the mean radiance of
// every pixel over `spp` sample passes, and the products asked for besides.

#include <cstdint>

#include "common/geometry/sensor_data.h"

namespace tarn::requests {

// What a backward render produces besides the mean radiance.
struct ProductRequest {
    bool standard_error = false;
    bool event_aov = false;
    bool scattering_order = false;
    int32_t max_output_order = 0;  // orders above it share the last plane
};

struct BackwardRequest {
    int32_t spp = 16;
    int32_t max_depth = 16;
    int32_t rr_depth = 5;     // depth from which Russian roulette applies
    int32_t num_threads = 0;  // all hardware threads when not positive
    ProductRequest products;
    // The view to render, the scene's own sensor when null (the BRF renders
    // views of their own without changing the scene).
    const backend::SensorData* sensor = nullptr;
};

}  // namespace tarn::requests
