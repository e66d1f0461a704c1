#pragma once
// Four-component images: for every pixel of the sensor, taken as
// orthographic whatever its projection, the shares of its samples that see
// sunlit soil, sunlit vegetation, shaded soil and shaded vegetation, and the
// dominant one as the pixel's label. Purely geometric: one camera ray and one
// sun ray per sample.

#include <cstdint>

#include "common/requests/four_component_request.h"
#include "common/results/four_component_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// Soil is the instance `terrain_instance_id` (none when negative), every
// other surface vegetation. Checks the request
// (common/validation/requests/optical_request_checks.h) first. With an
// empty sensor the arrays are empty. The result does not depend on the
// thread count (all hardware threads when not positive).
results::FourComponentResult simulate_four_component(const EmbreeSceneManager& scene,
                                            const requests::FourComponentRequest& request);

}  // namespace tarn::embree
