#pragma once
// A cosine-distributed direction about a world-space normal, drawn from a
// stream: the first draw turns the azimuth, the second sets the radius on the
// unit disk. Samplers that must reproduce a fixed draw order use this.

#include "common/device/host_device.h"
#include "common/sampling/frame.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/sampling/pcg32.h"

namespace tarn {

TARN_HOST_DEVICE inline float3 sample_cosine_direction(const float3& n, RNG& rng) noexcept {
    const float azimuth = rng.next_float();
    const float radius = rng.next_float();
    return Frame::about(n).to_world(sampling::sample_cosine_hemisphere(radius, azimuth));
}

}  // namespace tarn
