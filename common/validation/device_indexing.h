#pragma once
// Tables shared with device code are addressed by signed 32-bit indices, so no
// table may grow past INT32_MAX elements. The checks run in 64 bits so that the
// check itself cannot wrap.

#include <cstdint>
#include <limits>

namespace tarn {

inline constexpr std::uint64_t kMaxDeviceIndexedCount =
    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// Whether a table of `current` elements can take `added` more and still be
// addressed by a 32-bit signed index.
constexpr bool fits_device_indexing(std::uint64_t current, std::uint64_t added) {
    return current <= kMaxDeviceIndexedCount && added <= kMaxDeviceIndexedCount - current;
}

}  // namespace tarn
