#pragma once
// Small scenes for the CPU scene tests.

#include <vector>

#include "common/requests/array_view.h"
#include "common/requests/backward_request.h"
#include "embree/embree_scene_manager.h"

namespace tarn::test {

// `n` values as a one-dimensional request array.
template <class T>
requests::ArrayView<T> values(const T* data, int64_t n) {
    return requests::vector_view(data, n);
}

// A backward render of `spp` passes on `threads` workers.
inline requests::BackwardRequest backward_request(int32_t spp, int32_t max_depth, int32_t rr_depth, int32_t threads,
                                                  requests::ProductRequest products = {}) {
    requests::BackwardRequest r;
    r.spp = spp;
    r.max_depth = max_depth;
    r.rr_depth = rr_depth;
    r.num_threads = threads;
    r.products = products;
    return r;
}

// A closed axis-aligned box [lo, hi] of 12 triangles wound outward (or
// inward), on any scene with add_mesh.
template <class Scene>
int32_t add_box_mesh(Scene& s, float3 lo, float3 hi, int32_t material_id, bool inward = false) {
    std::vector<float3> v;
    for (int k = 0; k < 8; ++k) v.push_back({(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z});
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<int3> t;
    for (const auto& q : quads) {
        if (inward) {
            t.push_back({q[0], q[2], q[1]});
            t.push_back({q[0], q[3], q[2]});
        } else {
            t.push_back({q[0], q[1], q[2]});
            t.push_back({q[0], q[2], q[3]});
        }
    }
    return s.add_mesh(v, {}, t, material_id, {});
}

// A horizontal square [-h, h]^2 at height z, wound to face +z.
template <class Scene>
int32_t add_square_mesh(Scene& s, float z, float h, int32_t material_id, std::vector<float3> normals = {},
                        std::vector<float2> uvs = {}) {
    return s.add_mesh({{-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z}}, normals, {{0, 1, 2}, {0, 2, 3}}, material_id,
                      uvs);
}

}  // namespace tarn::test
