#pragma once
// Whether a scene is tiled (periodic): the one rule every tracer, pass,
// program and shader applies to the three values of set_repetitive. A scene
// repeated at least once over a tile of positive sizes is tiled; any other
// setting (a count or either size of 0 or less) leaves it a bounded scene,
// whatever the other values. vulkan/shaders/tile_rule.glsl is its port.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn {

TARN_HOST_DEVICE inline bool scene_is_tiled(int32_t count, float x_size, float y_size) noexcept {
    return count > 0 && x_size > 0.0f && y_size > 0.0f;
}

}  // namespace tarn
