#pragma once
// One placed mesh of a Vulkan scene: the mesh and its object-to-world
// transform in row order (point p maps to rows . (p, 1)).

#include <cstdint>

#include "common/geometry/affine_transform.h"

namespace tarn::vulkan {

struct SceneInstance {
    int32_t mesh_id = 0;
    backend::Affine3x4 transform = backend::kIdentityAffine;
};

}  // namespace tarn::vulkan
