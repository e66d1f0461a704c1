#pragma once
// Primary rays of the backward (camera) renderers: one sample of one pixel of
// the scene's sensor becomes a world-space origin and unit direction. Pure,
// called concurrently per pixel sample; never throws, allocates nothing.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_types.h"

namespace tarn::sensor {

namespace detail {

// Rows 0-2 of the row-major camera_to_world applied to a point ...
TARN_HOST_DEVICE inline float3 camera_point_to_world(const float* m, float x, float y, float z) {
    return {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
            m[8] * x + m[9] * y + m[10] * z + m[11]};
}

// ... and to a direction (no translation).
TARN_HOST_DEVICE inline float3 camera_direction_to_world(const float* m, const float3& d) {
    return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
            m[8] * d.x + m[9] * d.y + m[10] * d.z};
}

// The world direction of a camera-space direction, normalised. False when the
// transform collapses it: a zero or non-finite vector does not normalise to
// unit length, so its squared length fails the test.
TARN_HOST_DEVICE inline bool world_direction(const float* m, const float3& local, float3& direction) {
    const float3 d = camera_direction_to_world(m, local);
    const float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    direction = {d.x * inv, d.y * inv, d.z * inv};
    return direction.x * direction.x + direction.y * direction.y + direction.z * direction.z > 0.5f;
}

// Off-axis angle of a fisheye at image radius r (0.5 at the image edge) with
// half angle h; false where the projection has no direction.
TARN_HOST_DEVICE inline bool fisheye_angle(int projection_type, float r, float h, float& theta) {
    switch (projection_type) {
        case 0: {  // equisolid angle: equal solid angle per image area
            const float s = 2.0f * r * std::sin(0.5f * h);
            if (s > 1.0f) return false;
            theta = 2.0f * std::asin(s);
            return true;
        }
        case 1:  // equidistant
            theta = 2.0f * r * h;
            return true;
        case 2: {  // orthographic
            const float s = 2.0f * r * std::sin(h);
            if (s > 1.0f) return false;
            theta = std::asin(s);
            return true;
        }
        default:  // stereographic
            theta = 2.0f * std::atan(2.0f * r * std::tan(0.5f * h));
            return true;
    }
}

}  // namespace detail

// `type` is the sensor kind (SensorType); `sx`, `sy` in [0, 1) place the
// sample inside pixel (column, row), except for the cone sensor, which ignores
// the pixel and uses them as the two uniforms of its direction. Returns false
// when the sample has no ray: an unknown kind, a fisheye sample outside the
// circular field of view, a sensor without pixels, or a camera transform that
// maps the view direction to a zero or non-finite vector. Both outputs are
// always written; they are (0, 0, 0) when it returns false.
TARN_HOST_DEVICE inline bool optical_backward_acquisition_geometry_dispatch(int type, const backend::SensorData& sensor, int column, int row,
                                                    float sx, float sy, float3& origin, float3& direction) {
    origin = {};
    direction = {};
    if (sensor.width <= 0 || sensor.height <= 0) return false;
    const float* m = sensor.camera_to_world;
    const float width = static_cast<float>(sensor.width), height = static_cast<float>(sensor.height);
    const float u = (static_cast<float>(column) + sx) / width - 0.5f;
    const float v = (static_cast<float>(row) + sy) / height - 0.5f;
    const float3 camera_origin{m[3], m[7], m[11]};

    float3 ray_origin{};
    float3 local{};
    switch (static_cast<backend::SensorType>(type)) {
        case backend::SensorType::Orthographic:
            ray_origin = detail::camera_point_to_world(m, u * sensor.ortho_width, v * sensor.ortho_height, 0.0f);
            local = {0.0f, 0.0f, -1.0f};
            break;
        case backend::SensorType::Perspective: {
            const float t = std::tan(0.5f * sensor.fov);
            const float x = 2.0f * u * t * width / height, y = 2.0f * v * t;
            const float inv = 1.0f / std::sqrt(x * x + y * y + 1.0f);
            ray_origin = camera_origin;
            local = {x * inv, y * inv, -inv};
            break;
        }
        case backend::SensorType::Pushbroom: {
            const float a = std::tan(u * sensor.fov);
            const float inv = 1.0f / std::sqrt(a * a + 1.0f);
            ray_origin = detail::camera_point_to_world(m, 0.0f, v * sensor.ortho_height, 0.0f);
            local = {a * inv, 0.0f, -inv};
            break;
        }
        case backend::SensorType::Fisheye: {
            const float r = std::sqrt(u * u + v * v);
            const float h = 0.5f * sensor.fov;
            float theta = 0.0f;
            if (!detail::fisheye_angle(sensor.projection_type, r, h, theta) || theta > h) return false;
            const float phi = std::atan2(v, u);
            const float sin_theta = std::sin(theta);
            ray_origin = camera_origin;
            local = {sin_theta * std::cos(phi), sin_theta * std::sin(phi), -std::cos(theta)};
            break;
        }
        case backend::SensorType::Cone: {
            // Uniform over the projected disk of the cone: cosine-weighted
            // within the half angle fov / 2 about the view axis.
            const float rho = std::sqrt(sx) * std::sin(0.5f * sensor.fov);
            const float phi = kTwoPi * sy;
            ray_origin = camera_origin;
            local = {rho * std::cos(phi), rho * std::sin(phi), -std::sqrt(std::fmax(1.0f - rho * rho, 0.0f))};
            break;
        }
        default:
            return false;
    }

    float3 world{};
    if (!detail::world_direction(m, local, world)) return false;
    origin = ray_origin;
    direction = world;
    return true;
}

}  // namespace tarn::sensor
