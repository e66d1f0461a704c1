#pragma once
// What a four-component classification reads of the scene besides its
// geometry, the same on every backend: the camera, the sun, the image and
// its samples per pixel, the soil and the periodic tile. Plain words in the
// order and layout of a device's push record (std430), so a device pass
// sends it as it is.

#include <cstdint>

#include "common/device/host_device.h"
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
    float top = 0.0f;     // the scene bounds' maximum z
    float bottom = 0.0f;  // and minimum z
};

// `bottom` and `top` are the scene bounds' minimum and maximum z.
TARN_HOST_DEVICE inline FourComponentFrame four_component_frame(const SensorData& sensor, float3 sun,
                                                                const RepetitionSettings& tile, float bottom, float top,
                                                                int32_t num_samples,
                                                                int32_t terrain_instance_id) noexcept {
    FourComponentFrame f;
    for (int i = 0; i < 12; ++i) f.camera[i] = sensor.camera_to_world[i];
    f.sun = sun;
    f.width = sensor.width;
    f.height = sensor.height;
    f.num_samples = num_samples;
    f.terrain_instance_id = terrain_instance_id;
    f.ortho_width = sensor.ortho_width;
    f.ortho_height = sensor.ortho_height;
    f.repetitions = tile.num_repetitions;
    f.tile_x = tile.scene_x_size;
    f.tile_y = tile.scene_y_size;
    f.top = top;
    f.bottom = bottom;
    return f;
}

}  // namespace tarn::backend
