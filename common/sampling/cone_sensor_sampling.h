#pragma once
// Direction sampling of the cone sensor (cosine-weighted radiance in a cone
// about the viewing axis): a mixture of the cone and, when the sun touches the
// cone, the solar disk, so a sun inside the field of view is not missed.

#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/pcg32.h"

namespace tarn {

inline constexpr float kSunAngularRadius = 0.004696143f;

// Draws three uniforms for every sensor type; for a cone sensor (type 6)
// replaces `direction` and returns the estimator weight cos / pdf (0 outside
// the cone); for any other type returns 1 and leaves `direction` alone.
float sample_cone_sensor_direction(const backend::SensorData& sensor, const float3& sun, RNG& rng,
                                   float3& direction) noexcept;

}  // namespace tarn
