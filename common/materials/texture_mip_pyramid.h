#pragma once
// Packed MIP pyramids: level 0 first, each further level halving both sizes
// (rounding up) until the first 1 by 1 level, levels stored one after another.

#include <cstdint>
#include <optional>

namespace tarn {

// Size of the next level along one axis; written so that INT32_MAX cannot
// overflow.
constexpr std::int32_t next_mip_extent(std::int32_t extent) { return extent > 1 ? extent / 2 + extent % 2 : 1; }

// Number of texels of `level_count` stored levels of a width x height level 0,
// summed in 64 bits (at most about 4/3 * 2^62, so it cannot wrap). Empty when
// the count asks for a level beyond the first 1 by 1 level. Sizes and count
// must be positive.
std::optional<std::uint64_t> packed_mip_texel_count(std::int32_t width, std::int32_t height, std::int32_t level_count);

}  // namespace tarn
