#pragma once
// A backward path colliding with a leaf inside a vegetation medium: the sun
// reflected or transmitted by the leaf toward the path, the leaves' thermal
// or fluorescence emission, and scattering by the leaf material.

#include <cstdint>

#include "common/sampling/pcg32.h"
#include "embree/integrators/backward/backward_turbid_path.h"
#include "embree/integrators/backward/optical_image_buffers.h"

namespace tarn::embree {

// The collision at `distance` along the path's ray in its active media.
// False when the path ends there; else the path continues from just past
// the leaf with one more event.
bool backward_leaf_collision(const BackwardContext& ctx, TurbidPath& path, float distance, RNG& rng,
                             product::OpticalSampleRecord& record);


}  // namespace tarn::embree
