#pragma once
// Uniform points on a primitive for the energy-balance renderers: one random
// stream per (primitive, sample), so results do not depend on the threads;
// and the vertices and normal of a primitive's record as vectors.

#include <cstdint>

#include "common/geometry/primitive_geometry.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/pcg32.h"

namespace tarn::embree {

struct Barycentric {
    float u, v, w;  // weights of the second, third and first vertex
};

// The sample's stream, already past the two draws of its point.
inline Barycentric primitive_sample_point(int32_t primitive, int32_t sample, RNG& rng) noexcept {
    rng.seed(static_cast<uint64_t>(primitive) * 1000003ull + static_cast<uint64_t>(sample), 1ull);
    float u = rng.next_float(), v = rng.next_float();
    if (u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    return {u, v, 1.0f - u - v};
}

inline float3 primitive_vertex(const backend::PrimitiveGeometry& g, int k) noexcept {
    return {g.vertices[k][0], g.vertices[k][1], g.vertices[k][2]};
}

inline float3 primitive_normal(const backend::PrimitiveGeometry& g) noexcept {
    return {g.normal[0], g.normal[1], g.normal[2]};
}

}  // namespace tarn::embree
