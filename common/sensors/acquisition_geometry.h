#pragma once
// Primary rays of the backward (camera) renderers: one sample of one pixel of
// the scene's sensor becomes a world-space origin and unit direction. Pure,
// called concurrently per pixel sample; never throws, allocates nothing.

#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_types.h"

namespace tarn::sensor {

// `type` is the sensor kind (SensorType); `sx`, `sy` in [0, 1) place the
// sample inside pixel (column, row), except for the cone sensor, which ignores
// the pixel and uses them as the two uniforms of its direction. Returns false
// when the sample has no ray: an unknown kind, a fisheye sample outside the
// circular field of view, a sensor without pixels, or a camera transform that
// maps the view direction to a zero or non-finite vector. Both outputs are
// always written; they are (0, 0, 0) when it returns false.
bool optical_backward_acquisition_geometry_dispatch(int type, const backend::SensorData& sensor, int column, int row,
                                                    float sx, float sy, float3& origin, float3& direction);

}  // namespace tarn::sensor
