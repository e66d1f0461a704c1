#pragma once
// The float next to a value, up or down: a step of one unit in the last
// place, the finest move a rounded coordinate can be given.
// vulkan/shaders/ray_geometry.glsl is its port.

#include <cstdint>
#include <cstring>

#include "common/device/host_device.h"

namespace tarn {

// The float next to v toward +infinity (`up`) or -infinity; from 0 the
// smallest denormal of that sign; v itself when it is not finite.
TARN_HOST_DEVICE inline float adjacent_float(float v, bool up) noexcept {
    if (!(v - v == 0.0f)) return v;
    int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (v == 0.0f) bits = up ? 1 : static_cast<int32_t>(0x80000001u);
    else bits += (v > 0.0f) == up ? 1 : -1;
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

}  // namespace tarn
