#pragma once
// Row-major 3x4 affine transforms as instances carry them: element (i, j) at
// 4i + j, translation at 3, 7 and 11; a point p maps to R p + t.

#include <array>

#include "common/device/host_device.h"
#include "common/geometry/vector_types.h"

namespace tarn::backend {

using Affine3x4 = std::array<float, 12>;

constexpr Affine3x4 kIdentityAffine = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

inline Affine3x4 affine_from_scale_translation(float x, float y, float z, float scale) {
    return {scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, z};
}

TARN_HOST_DEVICE inline float3 transform_point(const float* m, const float3& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}
inline float3 transform_point(const Affine3x4& m, const float3& p) { return transform_point(m.data(), p); }

// Determinant of the linear part of a row-major 3x4 transform (12 values):
// negative for a transform that mirrors, so turns the world winding over.
inline float linear_determinant(const float* m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// True where the transform mirrors: the sides of a medium boundary, told by
// the world winding, are then those of the object normal turned over.
inline bool transform_mirrors(const float* m) { return linear_determinant(m) < 0.0f; }

// A normal carried by the transform's cofactor matrix (det(R) R^-T): the same
// direction as the cross product of the transformed triangle edges, so it stays
// perpendicular to surfaces under non-uniform scale and shear. Not normalised.
TARN_HOST_DEVICE inline float3 transform_normal(const float* m, const float3& n) {
    const float c00 = m[5] * m[10] - m[6] * m[9], c01 = m[6] * m[8] - m[4] * m[10], c02 = m[4] * m[9] - m[5] * m[8];
    const float c10 = m[2] * m[9] - m[1] * m[10], c11 = m[0] * m[10] - m[2] * m[8], c12 = m[1] * m[8] - m[0] * m[9];
    const float c20 = m[1] * m[6] - m[2] * m[5], c21 = m[2] * m[4] - m[0] * m[6], c22 = m[0] * m[5] - m[1] * m[4];
    return {c00 * n.x + c01 * n.y + c02 * n.z, c10 * n.x + c11 * n.y + c12 * n.z, c20 * n.x + c21 * n.y + c22 * n.z};
}
inline float3 transform_normal(const Affine3x4& m, const float3& n) { return transform_normal(m.data(), n); }

// The same transform as a column-major 4x4 matrix (the form ray tracing
// libraries take for instances).
inline std::array<float, 16> affine_to_column_major_4x4(const Affine3x4& m) {
    return {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0, m[3], m[7], m[11], 1};
}

}  // namespace tarn::backend
