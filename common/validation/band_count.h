#pragma once
// The band count of a scene. Every material reads that many float32 values of
// the spectral table as one piece, and a device binds a table through a range
// whose byte count is a 32-bit integer: more than (2^32 - 1) / 4 bands could
// never be read on any backend, so no scene may ask for them.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace tarn::backend {

inline constexpr int32_t kMaxBandCount = static_cast<int32_t>(UINT32_MAX / sizeof(float));  // 1073741823

// The words a module refuses a count below its least with: each module keeps
// its own. The CPU and Vulkan scenes take 0 (no bands: every material
// compiles to no optics); the OptiX scene needs one band at least.
inline constexpr const char* kBandCountNotNegative = "num_bands must be at least 0";
inline constexpr const char* kBandCountPositive = "num_bands must be positive";

// std::invalid_argument `too_few` for a count below `least`, or
// "num_bands must be at most 1073741823".
void require_band_count(int32_t num_bands, int32_t least, const char* too_few);

// A run of `count` bands (its argument `name`: "n_bands", "num_bands",
// "num_wavelengths") reads every material's blocks at bands 0 to count - 1:
// bands past the scene's count have no optics of their own, so every module
// refuses them, with one text and one type: std::invalid_argument
// "<caller><name> must not exceed the scene's band count (<name> N, scene
// bands S)", `caller` the prefix of the module's own texts.
void require_bands_within_scene(const char* name, int64_t count, int32_t scene_bands, const char* caller = "");

// The same rule for a run whose materials' optics come from their field
// tables, where a one-band scene's single value serves every band: only a
// scene of another band count bounds the count (the turbid leaf transport
// and the turbid radiation process).
void require_bands_served_by_scene(const char* name, int64_t count, int32_t scene_bands, const char* caller = "");

// The counts a band-count refusal names, so that the caller sees which one is
// off: named_counts({{"num_bands", 3}, {"scene bands", 2}}) is
// " (num_bands 3, scene bands 2)".
inline std::string named_counts(std::initializer_list<std::pair<const char*, int64_t>> counts) {
    std::string text = " (";
    for (const auto& [name, value] : counts) {
        if (text.size() > 2) text += ", ";
        text += std::string(name) + " " + std::to_string(value);
    }
    return text + ")";
}

}  // namespace tarn::backend
