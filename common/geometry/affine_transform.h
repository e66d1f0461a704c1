#pragma once
// Row-major 3x4 affine transforms as instances carry them: element (i, j) at
// 4i + j, translation at 3, 7 and 11; a point p maps to R p + t.

#include <array>
#include <cmath>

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

// Whether the transform only moves a point: its linear part the identity
// (zeros of either sign), no translation -0. Then transform_point(m, v) is
// v + t bit for bit for finite v: each 0 * v term is a zero, which adds
// nothing to a nonzero sum, and a +0 translation turns every zero sum to +0
// as v + 0 does.
inline bool transform_only_moves(const float* m) {
    const bool identity = m[0] == 1.0f && m[5] == 1.0f && m[10] == 1.0f && m[1] == 0.0f && m[2] == 0.0f &&
                          m[4] == 0.0f && m[6] == 0.0f && m[8] == 0.0f && m[9] == 0.0f;
    const auto minus_zero = [](float t) { return t == 0.0f && std::signbit(t); };
    return identity && !minus_zero(m[3]) && !minus_zero(m[7]) && !minus_zero(m[11]);
}

// Determinant of the linear part of a row-major 3x4 transform (12 values):
// negative for a transform that mirrors, so turns the world winding over.
inline float linear_determinant(const float* m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// True where the transform mirrors: the sides of a medium boundary, told by
// the world winding, are then those of the object normal turned over.
inline bool transform_mirrors(const float* m) { return linear_determinant(m) < 0.0f; }

// The transform's cofactor matrix (det(R) R^-T), row-major: a normal carried
// by it keeps the direction of the cross product of the transformed triangle
// edges, so it stays perpendicular to surfaces under non-uniform scale and
// shear. A scene keeps it per instance, so that a hit need not rebuild it.
using NormalMatrix = std::array<float, 9>;

TARN_HOST_DEVICE inline void cofactor_matrix(const float* m, float* c) {
    c[0] = m[5] * m[10] - m[6] * m[9];
    c[1] = m[6] * m[8] - m[4] * m[10];
    c[2] = m[4] * m[9] - m[5] * m[8];
    c[3] = m[2] * m[9] - m[1] * m[10];
    c[4] = m[0] * m[10] - m[2] * m[8];
    c[5] = m[1] * m[8] - m[0] * m[9];
    c[6] = m[1] * m[6] - m[2] * m[5];
    c[7] = m[2] * m[4] - m[0] * m[6];
    c[8] = m[0] * m[5] - m[1] * m[4];
}
inline NormalMatrix normal_matrix(const Affine3x4& m) {
    NormalMatrix c;
    cofactor_matrix(m.data(), c.data());
    return c;
}

// A normal carried by a cofactor matrix c (cofactor_matrix). Not normalised.
TARN_HOST_DEVICE inline float3 apply_normal_matrix(const float* c, const float3& n) {
    return {c[0] * n.x + c[1] * n.y + c[2] * n.z, c[3] * n.x + c[4] * n.y + c[5] * n.z,
            c[6] * n.x + c[7] * n.y + c[8] * n.z};
}

// A normal carried by the transform m (its cofactor matrix). Not normalised.
TARN_HOST_DEVICE inline float3 transform_normal(const float* m, const float3& n) {
    float c[9];
    cofactor_matrix(m, c);
    return apply_normal_matrix(c, n);
}
inline float3 transform_normal(const Affine3x4& m, const float3& n) { return transform_normal(m.data(), n); }

// The same transform as a column-major 4x4 matrix (the form ray tracing
// libraries take for instances).
inline std::array<float, 16> affine_to_column_major_4x4(const Affine3x4& m) {
    return {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0, m[3], m[7], m[11], 1};
}

}  // namespace tarn::backend
