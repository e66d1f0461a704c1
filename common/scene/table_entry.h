#pragma once
// How every pass reads a table by an id, index or offset: an id inside
// [0, count) of that table's own length names its entry; any other id
// (negative, at or past the length) names none, and the pass takes what
// "none" means there (no material, no medium, no instance radiance, no sky).
// A spectral block of `size` values at `offset` is read only when it lies
// wholly inside its table. vulkan/shaders/table_entry.glsl is its port.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn {

// Whether `id` names an entry of a table of `count` entries.
TARN_HOST_DEVICE inline bool table_has_entry(std::int64_t id, std::int64_t count) noexcept {
    return id >= 0 && id < count;
}

// `id` where it names an entry of a table of `count` entries, else -1 (none).
TARN_HOST_DEVICE inline std::int32_t table_entry_or_none(std::int64_t id, std::int64_t count) noexcept {
    return table_has_entry(id, count) ? static_cast<std::int32_t>(id) : -1;
}

// Whether the `size` values from `offset` all lie inside a table of `count`
// values; written so that no sum can wrap.
TARN_HOST_DEVICE inline bool table_has_block(std::int64_t offset, std::int64_t size, std::int64_t count) noexcept {
    return offset >= 0 && size >= 0 && size <= count && offset <= count - size;
}

}  // namespace tarn
