#pragma once
// A backward path colliding with a leaf inside a vegetation medium: the sun
// reflected or transmitted by the leaf toward the path, the leaves' thermal
// or fluorescence emission, and scattering by the leaf material.

#include <cstdint>

#include "common/sampling/pcg32.h"
#include "embree/integrators/backward_turbid_path.h"
#include "embree/integrators/optical_image_buffers.h"

namespace tarn::embree {

// The collision at `distance` along the path's ray in its active media.
// False when the path ends there; else the path continues from just past
// the leaf with one more event.
bool backward_leaf_collision(const BackwardContext& ctx, TurbidPath& path, float distance, RNG& rng,
                             product::OpticalSampleRecord& record);

// In a periodic scene, a path origin that the step off a leaf at `leaf`
// (inside the tile) pushed just past a tile wall is moved back into the tile
// and the media around it are found there again: the tile-exit test ignores
// walls behind a ray, so the path would otherwise leave through the wall.
void keep_path_in_tile(const BackwardContext& ctx, const float3& leaf, TurbidPath& path);

}  // namespace tarn::embree
