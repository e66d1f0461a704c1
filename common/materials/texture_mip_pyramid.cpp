/*
 * Adds up a pyramid's texels level by level; a 5 x 3 texture with 4 levels gives 15 + 6 + 2 + 1 =
 * 24, and asking for a fifth level gives an empty result.
 */
#include "common/materials/texture_mip_pyramid.h"

namespace tarn {

std::optional<std::uint64_t> packed_mip_texel_count(std::int32_t width, std::int32_t height, std::int32_t level_count) {
    std::uint64_t total = 0;
    std::int32_t w = width;
    std::int32_t h = height;
    for (std::int32_t level = 0; level < level_count; ++level) {
        if (level > 0) {
            // The pyramid is complete at its first 1 by 1 level.
            if (w == 1 && h == 1) return std::nullopt;
            w = next_mip_extent(w);
            h = next_mip_extent(h);
        }
        total += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    }
    return total;
}

}  // namespace tarn
