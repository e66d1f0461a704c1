#pragma once
// The band count of a scene. Every material reads that many float32 values of
// the spectral table as one piece, and a device binds a table through a range
// whose byte count is a 32-bit integer: more than (2^32 - 1) / 4 bands could
// never be read on any backend, so no scene may ask for them.

#include <cstdint>

namespace tarn::backend {

inline constexpr int32_t kMaxBandCount = static_cast<int32_t>(UINT32_MAX / sizeof(float));  // 1073741823

// The words a module refuses a count below 1 with: each module keeps its own.
inline constexpr const char* kBandCountAtLeastOne = "num_bands must be at least 1";
inline constexpr const char* kBandCountPositive = "num_bands must be positive";

// std::invalid_argument `too_few` for a count below 1, or
// "num_bands must be at most 1073741823".
void require_band_count(int32_t num_bands, const char* too_few);

// A run of n_bands reads every material's blocks at bands 0 to n_bands - 1:
// bands past the scene's count have no optics of their own, so every module
// refuses them. std::runtime_error "<caller>n_bands must not exceed the
// scene's band count", `caller` the prefix of the module's own texts.
void require_bands_within_scene(int32_t n_bands, int32_t scene_bands, const char* caller = "");

}  // namespace tarn::backend
