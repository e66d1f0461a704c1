#pragma once
// The sensor of a scene, as the acquisition geometry reads it. Fixed 32-bit
// words so device code can take the same record.

#include <cstdint>

namespace tarn::backend {

enum class SensorType : int32_t { Orthographic = 0, Perspective = 1, Pushbroom = 3, Fisheye = 4, Cone = 6 };

struct SensorData {
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    float camera_to_world[16] = {};  // row-major; rows 0-2 map camera (x, y, z, 1) to world, camera looks along -z
    float fov = 0.0f;                // radians
    int32_t reserved0[3] = {};
    float ortho_width = 0.0f;
    float ortho_height = 0.0f;
    int32_t reserved1[7] = {};
    int32_t projection_type = 0;  // fisheye: 0 equisolid, 1 equidistant, 2 orthographic, else stereographic
    int32_t reserved2 = 0;
};
static_assert(sizeof(SensorData) == 34 * 4);

}  // namespace tarn::backend
