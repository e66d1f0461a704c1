#pragma once
// One word per boundary instance in a device instance map of resident
// spectral source fields (turbid_collision_selection.h chooses them).

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::transport {

// A device instance map's word: the owner (>= 0), no field (-1), or a fault
// word the collision ends on (below -1; fault words carry an error and no
// flags).
inline constexpr int32_t kNoCollisionSource = -1;
TARN_HOST_DEVICE constexpr int32_t collision_fault_word(uint32_t fault) noexcept {
    return -1 - static_cast<int32_t>(fault >> 16);
}
TARN_HOST_DEVICE constexpr uint32_t collision_fault_of(int32_t word) noexcept {
    return word < kNoCollisionSource ? static_cast<uint32_t>(-1 - word) << 16 : 0u;
}

}  // namespace tarn::transport
