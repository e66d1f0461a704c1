#pragma once
// Directions of LiDAR pulses and of the beam samples spread over a pulse's
// divergence cone.

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"

namespace tarn::lidar {

// Unit copies of `num_pulses` directions (3 floats each, `length` floats in
// all). Throws std::invalid_argument when `length` is below 3 x num_pulses
// ("pulse_directions must hold 3 values per pulse"), or a direction is not
// finite or has zero length ("LiDAR pulse directions must be finite and
// non-zero").
std::vector<float> normalized_lidar_pulse_directions(const float* directions, std::size_t length, int32_t num_pulses);

// The direction of the beam sample at footprint offset (u, v) about the unit
// pulse direction d: d tilted by u and v times tan_half_angle along two axes
// perpendicular to it, normalised.
TARN_HOST_DEVICE inline float3 lidar_beam_sample_direction(const float3& d, float u, float v,
                                                           float tan_half_angle) noexcept {
    float3 t;
    if (std::fabs(d.x) > std::fabs(d.y)) {
        const float n = std::sqrt(d.x * d.x + d.z * d.z);
        t = {d.z / n, 0.0f, -d.x / n};
    } else {
        const float n = std::sqrt(d.y * d.y + d.z * d.z);
        t = {0.0f, d.z / n, -d.y / n};
    }
    const float3 b = cross(t, d);
    const float3 s = d + (v * tan_half_angle) * t + (u * tan_half_angle) * b;
    const float n = length(s);
    return {s.x / n, s.y / n, s.z / n};
}

}  // namespace tarn::lidar
