#pragma once
// The event classes of the optical image products, in plane order: what a
// backward path's tally came from.

#include <cstdint>

namespace tarn::transport {

enum EventClass : int32_t { kEventSurface = 0, kEventMedium = 1, kEventEnvironment = 2, kEventEmission = 3 };
inline constexpr int32_t kEventClassCount = 4;

}  // namespace tarn::transport
