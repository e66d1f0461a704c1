#pragma once
// Four-component images (simulate_four_component_cpu and its GPU forms): per
// pixel of the sensor, taken as orthographic, the shares of sunlit and shaded soil and
// vegetation.

#include <cstdint>

namespace tarn::requests {

struct FourComponentRequest {
    int32_t num_samples = 64;
    int32_t terrain_instance_id = -1;  // the soil; none when negative
    int32_t num_threads = 0;           // all hardware threads when not positive
};

}  // namespace tarn::requests
