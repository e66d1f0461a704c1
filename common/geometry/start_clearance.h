#pragma once
// How far back from a plane or face a ray starts that must meet whatever lies
// on it: a photon entering at the measurement plane or through the bounding
// box, a terrain-following camera ray coming down through the scene's top.
// vulkan/shaders/start_clearance.glsl is its port.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/larger_number.h"

namespace tarn {

// A length relative to the scene's `size` and to the largest `magnitude` of
// the coordinates there, which float rounding scales with (2^-20 of them
// leaves 8 to 16 ulps of room), and at least twice the queries' minimum
// distance, so that the first ray does not pass over a surface lying on the
// plane. A fixed length would round away far from the origin, and would carry
// a photon of a millimetre tile across hundreds of tiles before it reaches the
// plane.
TARN_HOST_DEVICE inline float start_clearance(float size, float magnitude) noexcept {
    constexpr float kRelative = 1.0f / 1048576.0f;
    return larger_number(kRelative * larger_number(size, magnitude), 2.0f * kRayTMin);
}

}  // namespace tarn
