/*
 * Gathers the camera rows, sun, image size, sample count, soil id and periodic tile of a
 * classification into one flat record by plain copying; nothing is checked or converted, so a
 * negative soil id passes through unchanged.
 */
#include "common/sensors/four_component_frame.h"

namespace tarn::backend {

FourComponentFrame four_component_frame(const SensorData& sensor, float3 sun, const RepetitionSettings& tile,
                                        float top, int32_t num_samples, int32_t terrain_instance_id) noexcept {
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
    return f;
}

}  // namespace tarn::backend
