#pragma once
// The sensor record a scene accepts: every backend reads it the same way.

#include "common/geometry/sensor_data.h"

namespace tarn::backend {

// Throws std::invalid_argument naming the field and its rule: the type is one
// of the sensor kinds, the image has at least one pixel and at most INT32_MAX
// (pixels are numbered by 32-bit signed indices), the field of view
// suits the kind, the orthographic extents are finite (positive for an
// orthographic sensor) and the camera transform is a usable placement; the
// refusal of the transform names it `transform_argument`, the module's own
// keyword for it.
void validate_sensor(const SensorData& sensor, const char* transform_argument = "cam_xform");

}  // namespace tarn::backend
