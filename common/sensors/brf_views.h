#pragma once
// The views of a BRF run, the same on every backend: per direction a 32 x 32
// orthographic camera over the scene's footprint, far back along the
// direction, rendered with a pass count taken from the photon budget, and
// the reduction of its image to one factor per band.

#include <cstdint>
#include <vector>

#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_types.h"
#include "common/illumination/scene_settings.h"

namespace tarn::backend {

inline constexpr int32_t kBrfViewSide = 32;
inline constexpr int64_t kBrfViewPixels = kBrfViewSide * kBrfViewSide;

// Passes per pixel of every view: budget / (views x 1024), within [16, 4096].
int32_t brf_samples_per_pixel(int64_t num_photons, int64_t views) noexcept;

// The footprint and the camera distance shared by all views of a run.
struct BrfFrame {
    float x_size = 0.0f;  // periodic tile size, else the sensor's orthographic extent
    float y_size = 0.0f;
    float plane_height = 0.0f;  // measurement plane
    float distance = 1.0f;      // max(1, scene height + 1, |sensor z - plane|)
};
BrfFrame brf_frame(const RepetitionSettings& tile, const SensorData& sensor, float scene_min_z, float scene_max_z,
                   float plane_height) noexcept;

// The direction (x, y, z) made unit length, in single precision.
float3 brf_view_direction(const float* xyz) noexcept;

// `saved` looking back along the unit direction `u` (u.z > 0) from distance
// frame.distance / u.z above the footprint's centre on the plane; the other
// sensor words keep their values.
SensorData brf_view_sensor(const SensorData& saved, const BrfFrame& frame, float3 u) noexcept;

// Per band: the mean radiance of the view's 1024 pixels (double sums) times
// the footprint area and u.z. `radiance` holds 1024 x bands values.
void reduce_brf_view(const std::vector<float>& radiance, int32_t bands, const BrfFrame& frame, float3 u,
                     float* out) noexcept;

}  // namespace tarn::backend
