#pragma once
// The sky a radiation request is lit by (common/illumination/requested_sky.h),
// gathered from the CPU scene once per run.

#include <cstdint>

#include "common/illumination/requested_sky.h"

namespace tarn::embree {

class EmbreeSceneManager;

using tarn::RequestedSky;

RequestedSky make_requested_sky(const EmbreeSceneManager& scene, int32_t n_bands, const float* directional_table,
                                const float* diffuse_radiance);

}  // namespace tarn::embree
