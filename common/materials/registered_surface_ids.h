#pragma once
// Built-in registered surface models are named by the FNV-1a 32-bit hash of
// their key, so device code can switch on a plain 32-bit word.

#include <cstdint>
#include <string_view>

namespace tarn {

constexpr std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t h = 0x811c9dc5u;
    for (char c : text) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x01000193u;
    }
    return h;
}

inline constexpr std::uint32_t kSurfaceLambertianId = fnv1a32("surface.lambertian");
inline constexpr std::uint32_t kSurfaceDiffuseTransmitterId = fnv1a32("surface.diffuse_transmitter");
inline constexpr std::uint32_t kSurfaceRpvId = fnv1a32("surface.rpv");
inline constexpr std::uint32_t kSurfaceWaterId = fnv1a32("surface.water");

// Stored in materials that are not registered surfaces.
inline constexpr std::uint32_t kNoSurfaceModelId = 0xFFFFFFFFu;

}  // namespace tarn
