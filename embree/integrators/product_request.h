#pragma once
// What a backward render produces besides the mean radiance.

#include <cstdint>

namespace tarn::product {

struct ProductRequest {
    bool standard_error = false;
    bool event_aov = false;
    bool scattering_order = false;
    int32_t max_output_order = 0;  // orders above it share the last plane
};

// Event classes of the optical products, in plane order.
enum EventClass : int32_t { kEventSurface = 0, kEventMedium = 1, kEventEnvironment = 2, kEventEmission = 3 };
inline constexpr int32_t kEventClassCount = 4;

}  // namespace tarn::product
