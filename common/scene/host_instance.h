#pragma once
// One placed mesh of a scene: the mesh and its object-to-world transform in
// row order (point p maps to rows . (p, 1)).

#include <cstdint>

#include "common/geometry/affine_transform.h"

namespace tarn {

struct HostInstance {
    int32_t mesh_id = -1;
    backend::Affine3x4 transform = backend::kIdentityAffine;
};

}  // namespace tarn
