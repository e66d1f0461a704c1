#pragma once
// The optical turbid media that contain a point of the CPU scene, found along
// a probe ray: by one boundary query in scenes built with the medium-boundary
// filters, else by closest-hit probing.

#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/transport/active_turbid_media.h"

namespace tarn::embree {

class SceneRays;

// Fills `out` with the media that contain `origin`, found along a probe in
// `direction` from transport::containing_media_near(`t_near`) on, nearest
// boundary first (as closest-hit
// probing lists them). Returns 0, or backend::kBoundaryQueryCapacityExceeded
// when more boundary instances lie along the probe than a query can hold,
// backend::kActiveRegionCapacityExceeded when more than 8 media contain the
// point, transport::transport_error_code(transport::TransportError::material_medium_missing) when a material maps to a
// medium the table lacks; `out` is then unspecified.
uint32_t find_media_containing_origin(const SceneRays& scene, float3 origin, const float3& direction,
                                      float t_near, transport::ActiveTurbidMedia& out);

// The same, raising a failure (see raise_transport_fault).
transport::ActiveTurbidMedia media_containing_origin(const SceneRays& scene, float3 origin,
                                                     const float3& direction, float t_near);

}  // namespace tarn::embree
