#pragma once
// A layer of randomly oriented leaf triangles, the canopy of the benchmarks:
// the same leaves on every run.

#include <cstdint>
#include <random>
#include <vector>

#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"

namespace tarn::bench {

struct LeafLayer {
    float side = 10.0f;       // m, of the square the layer covers from the origin
    float bottom = 1.0f;      // m
    float height = 2.0f;      // m
    float half_size = 0.05f;  // m, from a leaf's centre to its tip
    int32_t material = 0;
    uint32_t seed = 7;
};

// `leaves` triangles of the layer, appended to `v` and `t`.
inline void leaf_triangles(int leaves, const LeafLayer& layer, std::vector<float3>& v, std::vector<int3>& t) {
    std::mt19937 rng(layer.seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float h = layer.half_size;
    v.reserve(v.size() + 3 * static_cast<std::size_t>(leaves) + 1);
    t.reserve(t.size() + static_cast<std::size_t>(leaves));
    for (int i = 0; i < leaves; ++i) {
        const float3 c{layer.side * u(rng), layer.side * u(rng), layer.bottom + layer.height * u(rng)};
        const float3 a = normalized(float3{u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f});
        const float3 b = normalized(cross(a, {0.3f, 0.5f, 0.8f}));
        const int k = static_cast<int>(v.size());
        v.push_back(c + h * a);
        v.push_back(c - h * a + h * b);
        v.push_back(c - h * a - h * b);
        t.push_back({k, k + 1, k + 2});
    }
}

// `leaves` triangles added as one mesh; returns the mesh.
inline int32_t add_leaf_mesh(embree::EmbreeSceneManager& s, int leaves, const LeafLayer& layer = {}) {
    std::vector<float3> v;
    std::vector<int3> t;
    leaf_triangles(leaves, layer, v, t);
    return s.add_mesh(v, {}, t, layer.material, {});
}

// `leaves` triangles added as one mesh and its instance.
inline void add_leaf_layer(embree::EmbreeSceneManager& s, int leaves, const LeafLayer& layer = {}) {
    s.add_instance(add_leaf_mesh(s, leaves, layer), 0, 0, 0, 1);
}

}  // namespace tarn::bench
