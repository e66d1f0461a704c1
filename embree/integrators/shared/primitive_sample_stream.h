#pragma once
// The energy-balance renderers' points on a primitive (one random stream per
// (primitive, sample)), and the vertices and normal of a primitive's record
// as vectors.

#include <cstdint>

#include "common/geometry/primitive_geometry.h"
#include "common/geometry/vector_types.h"
#include "common/transport/primitive_sample_point.h"

namespace tarn::embree {

using transport::Barycentric;
using transport::primitive_sample_point;

inline float3 primitive_vertex(const backend::PrimitiveGeometry& g, int k) noexcept {
    return {g.vertices[k][0], g.vertices[k][1], g.vertices[k][2]};
}

inline float3 primitive_normal(const backend::PrimitiveGeometry& g) noexcept {
    return {g.normal[0], g.normal[1], g.normal[2]};
}

}  // namespace tarn::embree
