#pragma once
// Four-component images: for every pixel of an orthographic sensor, the
// shares of its samples that see sunlit soil, sunlit vegetation, shaded soil
// and shaded vegetation, and the dominant one as the pixel's label. Purely
// geometric: one camera ray and one sun ray per sample.

#include <cstdint>

#include "embree/results/four_component_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// Soil is the instance `terrain_instance_id` (none when negative), every
// other surface vegetation. Refuses a sensor that is not orthographic
// (std::invalid_argument). With no samples the arrays have the sensor's
// shape and hold zeros; with an empty sensor they are empty. `num_threads`:
// all hardware threads when not positive; the result does not depend on it.
FourComponentResult simulate_four_component(const EmbreeSceneManager& scene, int32_t num_samples,
                                            int32_t terrain_instance_id, int32_t num_threads);

}  // namespace tarn::embree
