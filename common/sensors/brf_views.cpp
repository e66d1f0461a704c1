/*
 * Sizes and places the orthographic views of a BRF run and reduces their images. The views share
 * one pass count and one frame, which fixes footprint, plane and distance. Each direction is first
 * made unit length, then turned into a camera by brf_view_sensor, and the radiance rendered with
 * it goes to reduce_brf_view with the same frame and direction.
 */
#include "common/sensors/brf_views.h"

#include <algorithm>
#include <cmath>

namespace tarn::backend {

int32_t brf_samples_per_pixel(int64_t num_photons, int64_t views) noexcept {
    // 10,000,000 photons over 4 views give 10,000,000 / 4096 = 2441 passes; the inner max keeps
    // zero views from dividing by zero.
    const int64_t per_pixel = num_photons / std::max<int64_t>(1, views * kBrfViewPixels);
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(per_pixel, 4096), 16));
}

BrfFrame brf_frame(const RepetitionSettings& tile, const SensorData& sensor, float scene_min_z, float scene_max_z,
                   float plane_height) noexcept {
    BrfFrame f;
    f.x_size = tile.scene_x_size > 0.0f ? tile.scene_x_size : sensor.ortho_width;
    f.y_size = tile.scene_y_size > 0.0f ? tile.scene_y_size : sensor.ortho_height;
    f.plane_height = plane_height;
    const float camera_z = sensor.camera_to_world[11];
    f.distance = std::max({1.0f, scene_max_z - scene_min_z + 1.0f, std::fabs(camera_z - plane_height)});
    return f;
}

float3 brf_view_direction(const float* xyz) noexcept {
    const float len = std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
    return {xyz[0] / len, xyz[1] / len, xyz[2] / len};
}

SensorData brf_view_sensor(const SensorData& saved, const BrfFrame& f, float3 u) noexcept {
    SensorData view = saved;
    view.type = static_cast<int32_t>(SensorType::Orthographic);
    view.width = kBrfViewSide;
    view.height = kBrfViewSide;
    view.ortho_width = f.x_size;
    view.ortho_height = f.y_size;
    // Going distance / u.z along u climbs exactly distance, so the axis through the image centre
    // meets the plane at the footprint's centre. With u = (0.6, 0, 0.8) and distance 10 the camera
    // shifts 7.5 in x and 10 up.
    const float m[16] = {1, 0, u.x, f.x_size / 2 + u.x * f.distance / u.z,
                         0, 1, u.y, f.y_size / 2 + u.y * f.distance / u.z,
                         0, 0, u.z, f.plane_height + f.distance,
                         0, 0, 0,   1};
    std::copy(m, m + 16, view.camera_to_world);
    return view;
}

void reduce_brf_view(const std::vector<float>& radiance, int32_t bands, const BrfFrame& f, float3 u,
                     float* out) noexcept {
    const auto stride = static_cast<std::size_t>(bands);
    for (int32_t b = 0; b < bands; ++b) {
        double sum = 0.0;
        for (std::size_t p = 0; p < kBrfViewPixels; ++p) sum += radiance[p * stride + static_cast<std::size_t>(b)];
        out[b] = static_cast<float>(sum / static_cast<double>(kBrfViewPixels)) * f.x_size * f.y_size * u.z;
    }
}

}  // namespace tarn::backend
