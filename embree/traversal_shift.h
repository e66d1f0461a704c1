#pragma once
// Embree traverses the scene in coordinates moved toward it. Its default
// triangle test is not watertight, and the gaps it leaves along the edges two
// triangles share grow with the coordinates against the triangles: a ground of
// 1 m squares 10 km up let 3 in 1000 rays through, the same ground near the
// origin none. A move only helps when it is exact: a coordinate x in
// [s / 2, 2 s] becomes x - s with no rounding, so a mesh keeps its shared edges
// and a ray its line, and Embree's distances are those of the world.
// Everything else (hit points, corners, normals) stays in world coordinates.

#include <algorithm>
#include <array>

#include "common/geometry/affine_transform.h"
#include "common/geometry/vector_types.h"

namespace tarn::embree {

// The move along one axis of coordinates in [lo, hi]: the float near their
// middle that every one of them lies within a factor of 2 of, or 0 when none
// does (the range meets zero or spans more than a factor of 4).
inline float exact_shift(float lo, float hi) {
    if (!(lo <= hi) || (lo <= 0.0f && hi >= 0.0f)) return 0.0f;
    const float sign = lo > 0.0f ? 1.0f : -1.0f;
    const float a = std::min(sign * lo, sign * hi), b = std::max(sign * lo, sign * hi);  // 0 < a <= b
    const float low = 0.5f * b, high = 2.0f * a;  // exact: halving and doubling
    if (!(low <= high)) return 0.0f;
    return sign * std::clamp(0.5f * a + 0.5f * b, low, high);
}

inline float3 exact_shift(const float3& lo, const float3& hi) {
    return {exact_shift(lo.x, hi.x), exact_shift(lo.y, hi.y), exact_shift(lo.z, hi.z)};
}

// The instance transform Embree takes for a mesh whose vertices it holds
// moved by `mesh_shift`, in a world moved by `world_shift`: the same linear
// part, the translation R mesh_shift + t - world_shift (rounded once).
inline std::array<float, 16> traversal_transform(const backend::Affine3x4& m, const float3& mesh_shift,
                                                 const float3& world_shift) {
    backend::Affine3x4 moved = m;
    const double c[3] = {mesh_shift.x, mesh_shift.y, mesh_shift.z};
    const double s[3] = {world_shift.x, world_shift.y, world_shift.z};
    for (int i = 0; i < 3; ++i) {
        const double t = double(m[4 * i]) * c[0] + double(m[4 * i + 1]) * c[1] + double(m[4 * i + 2]) * c[2] +
                         double(m[4 * i + 3]) - s[i];
        moved[static_cast<std::size_t>(4 * i + 3)] = static_cast<float>(t);
    }
    return backend::affine_to_column_major_4x4(moved);
}

}  // namespace tarn::embree
