#pragma once
// Direction sampling of the cone sensor (cosine-weighted radiance in a cone
// about the viewing axis): a mixture of the cone and, when the sun touches the
// cone, the solar disk, so a sun inside the field of view is not missed.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_types.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/frame.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/sampling/pcg32.h"

namespace tarn {

inline constexpr float kSunAngularRadius = 0.004696143f;

namespace cone_sensor {

// The solar disk as a cone of half-angle kSunAngularRadius: 1 - cos of that
// angle, its cosine, and the density of the disk's half of the mixture (one
// half over the disk's solid angle).
inline constexpr float kSunOneMinusCos = 1.1026859e-05f;
inline constexpr float kSunCos = 0.99998897f;
inline constexpr float kSunMixtureDensity = 7216.6943f;

}  // namespace cone_sensor

// Draws three uniforms for every sensor type; for a cone sensor (type 6)
// replaces `direction` and returns the estimator weight cos / pdf (0 outside
// the cone); for any other type returns 1 and leaves `direction` alone.
TARN_HOST_DEVICE inline float sample_cone_sensor_direction(const backend::SensorData& sensor, const float3& sun, RNG& rng,
                                   float3& direction) noexcept {
    const float a = rng.next_float(), b = rng.next_float(), c = rng.next_float();
    if (sensor.type != static_cast<int32_t>(backend::SensorType::Cone)) return 1.0f;
    const float* m = sensor.camera_to_world;
    const float3 axis = sampling::normalize(-m[2], -m[6], -m[10]);
    const float h = 0.5f * sensor.fov;
    const float cos_h = std::cos(h), sin_h = std::sin(h);
    const bool sun_in_mixture = dot(axis, sun) > std::cos(h + kSunAngularRadius);
    const float cone_weight = sun_in_mixture ? 0.5f : 1.0f;
    float3 d;
    if (sun_in_mixture && a < 0.5f) {
        const float cos_t = 1.0f - b * cone_sensor::kSunOneMinusCos;
        const float sin_t = std::sqrt(std::fmax(0.0f, (1.0f - cos_t) * (1.0f + cos_t)));
        const float phi = kTwoPi * c;
        d = Frame::about(sun).to_world({sin_t * std::cos(phi), sin_t * std::sin(phi), cos_t});
    } else {
        const float sin_t = std::sqrt(b) * sin_h;
        const float phi = kTwoPi * c;
        const float3 local{sin_t * std::cos(phi), sin_t * std::sin(phi), -std::sqrt(std::fmax(0.0f, 1.0f - sin_t * sin_t))};
        d = {m[0] * local.x + m[1] * local.y + m[2] * local.z, m[4] * local.x + m[5] * local.y + m[6] * local.z,
             m[8] * local.x + m[9] * local.y + m[10] * local.z};
    }
    direction = sampling::normalize(d);
    const float cos_v = dot(axis, direction);
    if (!(cos_v > 0.0f) || cos_v < cos_h) return 0.0f;
    const float sun_pdf = (sun_in_mixture && dot(direction, sun) >= cone_sensor::kSunCos) ? cone_sensor::kSunMixtureDensity : 0.0f;
    const float pdf = cone_weight * cos_v / (kPi * sin_h * sin_h) + sun_pdf;
    return cos_v / pdf;
}


}  // namespace tarn
