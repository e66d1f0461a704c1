#pragma once
// What a four-component classification reads of the scene besides its
// geometry, the same on every backend: the camera, the sun, the image and
// its samples per pixel, the soil and the periodic tile. Plain words in the
// order and layout of a device's push record (std430), so a device pass
// sends it as it is.

#include <cstdint>

#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_types.h"
#include "common/illumination/scene_settings.h"

namespace tarn::backend {

struct FourComponentFrame {
    float camera[12] = {};  // rows 0-2 of the sensor's camera transform, row-major
    float3 sun{};           // the emitter direction, as set
    uint32_t pad0 = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t num_samples = 0;
    int32_t terrain_instance_id = -1;  // the soil; none when negative
    float ortho_width = 0.0f;
    float ortho_height = 0.0f;
    int32_t repetitions = 0;
    float tile_x = 0.0f;
    float tile_y = 0.0f;
    float top = 0.0f;  // the scene bounds' maximum z
};

// `top` is the scene bounds' maximum z.
FourComponentFrame four_component_frame(const SensorData& sensor, float3 sun, const RepetitionSettings& tile,
                                        float top, int32_t num_samples, int32_t terrain_instance_id) noexcept;

}  // namespace tarn::backend
