#pragma once
// A layer of randomly oriented 0.1 m leaf triangles, the canopy of the
// process benchmarks: the same leaves on every run.

#include <random>
#include <vector>

#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"

namespace tarn::bench {

// `leaves` triangles of material 0 in a 10 m x 10 m x 2 m layer from 1 m up,
// added as one mesh and its instance.
inline void add_leaf_layer(embree::EmbreeSceneManager& s, int leaves) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float3> v;
    std::vector<int3> t;
    for (int i = 0; i < leaves; ++i) {
        const float3 c{10.0f * u(rng), 10.0f * u(rng), 1.0f + 2.0f * u(rng)};
        const float3 a = normalized(float3{u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f});
        const float3 b = normalized(cross(a, {0.3f, 0.5f, 0.8f}));
        const int k = static_cast<int>(v.size());
        v.push_back(c + 0.05f * a);
        v.push_back(c - 0.05f * a + 0.05f * b);
        v.push_back(c - 0.05f * a - 0.05f * b);
        t.push_back({k, k + 1, k + 2});
    }
    s.add_instance(s.add_mesh(v, {}, t, 0, {}), 0, 0, 0, 1);
}

}  // namespace tarn::bench
