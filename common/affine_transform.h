#pragma once
// Row-major 3x4 affine transforms as instances carry them: element (i, j) at
// 4i + j, translation at 3, 7 and 11; a point p maps to R p + t.

#include <array>

#include "common/vector_types.h"

namespace tarn::backend {

using Affine3x4 = std::array<float, 12>;

constexpr Affine3x4 kIdentityAffine = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

inline Affine3x4 affine_from_scale_translation(float x, float y, float z, float scale) {
    return {scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, z};
}

inline float3 transform_point(const Affine3x4& m, const float3& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// The same transform as a column-major 4x4 matrix (the form ray tracing
// libraries take for instances).
inline std::array<float, 16> affine_to_column_major_4x4(const Affine3x4& m) {
    return {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0, m[3], m[7], m[11], 1};
}

}  // namespace tarn::backend
