#pragma once
// Proof that a turbid owner's boundary is a closed surface the sampler can
// trust: valid indices, finite corners, no degenerate triangle, every edge
// used by exactly two triangles running it in opposite directions, one fan
// of triangles around every vertex, no two triangles meeting beyond the
// vertices or edge they share, and every connected shell wound as an outer
// surface or a cavity according to how deeply it is nested.

#include <cstdint>

#include "common/turbid/sampling/turbid_boundary_counters.h"
#include "common/turbid/turbid_domain_description.h"

namespace tarn::backend::turbid_sampling_debug_detail {

// Judges all triangles of the request as one boundary, under the transform
// and orientation of each of its components. Throws std::invalid_argument at
// the first violation. `stats`, when given, is reset and filled.
void validate_closed_triangle_boundary(const turbid::TurbidSamplingDebugRequest& request,
                                       TurbidBoundaryValidationStats* stats);

// Judges owner k: each of its parts on its own, and the owner as a whole when
// the boxes of two parts overlap. Without owner offsets every owner is the
// whole geometry, judged once (for k = 0).
void validate_owner_closed_triangle_boundary(const turbid::TurbidSamplingDebugRequest& request, uint64_t k,
                                             bool has_owner_offsets);

}  // namespace tarn::backend::turbid_sampling_debug_detail
