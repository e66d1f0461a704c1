#pragma once
// Rows that carry object-space normals of an instance into world space: the
// inverse-transpose of the transform's linear part, as the shaders take it.

#include <array>

#include "common/geometry/affine_transform.h"
#include "common/geometry/vector_types.h"

namespace tarn::vulkan {

using NormalTransformRows = std::array<std::array<float, 4>, 3>;

// Row k dotted with an object normal gives its world component k (not
// normalised); the fourth entry of each row is 0. Throws
// std::invalid_argument "Vulkan: instance transform has a singular linear
// component" when |det| <= 2^-23.
NormalTransformRows normal_transform_rows(const float* transform);

inline float3 apply_rows(const NormalTransformRows& r, const float3& n) {
    return {r[0][0] * n.x + r[0][1] * n.y + r[0][2] * n.z, r[1][0] * n.x + r[1][1] * n.y + r[1][2] * n.z,
            r[2][0] * n.x + r[2][1] * n.y + r[2][2] * n.z};
}

}  // namespace tarn::vulkan
