#pragma once
// Sensor, emitter and repetition arguments and read-backs, the same on every
// backend.

#include <cstdint>

#include "common/geometry/sensor_data.h"
#include "common/illumination/scene_settings.h"
#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

// A zeroed record with the given values, the field of view converted from
// degrees to radians; the first (at most 16) values of the one-dimensional
// camera array, read through its strides, fill the transform.
backend::SensorData sensor_record(int32_t type, int32_t width, int32_t height, float ortho_w, float ortho_h,
                                  const F32Array& camera_transform, float fov_degrees, int32_t projection_type);

// "type", "width", "height", "ortho_width", "ortho_height", "fov" (radians),
// "projection_type", "camera_to_world" (16 floats).
py::dict sensor_config_dict(const backend::SensorData& sensor);

// The first three values of a one-dimensional direction array; ValueError
// for another dimension count or fewer than three values.
float3 read_direction(const F32Array& direction, const char* what);

// (count, scene x size, scene y size).
py::tuple repetitive_config_tuple(const RepetitionSettings& repetition);

}  // namespace tarn::bindings
