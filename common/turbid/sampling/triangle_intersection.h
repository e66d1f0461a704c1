#pragma once
// Exact-enough intersection tests between two boundary triangles. Every
// tolerance scales with the pair's longest edge, so the answer does not depend
// on the units of the scene. Coordinate differences and cross products are
// float (the precision the triangles were given in); everything compared is
// double.

#include <array>
#include <cstdint>
#include <vector>

#include "common/turbid/sampling/turbid_sampling_geometry.h"

namespace tarn::backend::turbid_sampling_debug_detail {

// Whether a and b intersect or touch. Triangle a decides whether the pair is
// coplanar and how a coplanar pair is projected.
bool triangles_intersect(const TurbidSamplingTriangle& a, const TurbidSamplingTriangle& b);

// Whether a and b meet anywhere beyond the vertices they share: the shared
// vertex (count 1) or the shared edge shared[0] shared[1] (count 2). With
// count 0 this is triangles_intersect. Counts above 2 are not supported.
bool triangle_intersection_exceeds_shared_simplex(const TurbidSamplingTriangle& a, const TurbidSamplingTriangle& b,
                                                  const std::array<TurbidSamplingFloat3, 2>& shared,
                                                  uint64_t shared_count);

// The number of pairs of records whose intervals on `axis` (0 x, 1 y, 2 z)
// overlap, an earlier-starting interval being allowed to end up to
// `tolerance` before the later one starts. O(n log n).
uint64_t interval_overlap_count(const std::vector<TriangleBounds>& bounds, uint64_t axis, double tolerance);

}  // namespace tarn::backend::turbid_sampling_debug_detail
