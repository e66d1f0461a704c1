#include "common/geometry/triangle_spatial_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

using tarn::float3;
using tarn::int3;
using tarn::backend::MeshGeometry;
using tarn::backend::triangle_spatial_order;

// One small triangle per centroid, each with its own three vertices.
MeshGeometry triangles_at(const std::vector<float3>& centroids) {
    MeshGeometry m;
    for (const float3& c : centroids) {
        const int first = static_cast<int>(m.vertices.size());
        m.vertices.push_back({c.x - 0.01f, c.y - 0.01f, c.z});
        m.vertices.push_back({c.x + 0.02f, c.y - 0.01f, c.z});
        m.vertices.push_back({c.x - 0.01f, c.y + 0.02f, c.z});
        m.indices.push_back({first, first + 1, first + 2});
    }
    return m;
}

// The eight corners of a cube come in Morton order: x, then y, then z, the
// most significant first.
TEST(TriangleSpatialOrder, CornersOfABoxInMortonOrder) {
    std::vector<float3> corners;
    for (int code = 7; code >= 0; --code)  // given from the last to the first
        corners.push_back({static_cast<float>(code >> 2 & 1), static_cast<float>(code >> 1 & 1),
                           static_cast<float>(code & 1)});
    EXPECT_EQ(triangle_spatial_order(triangles_at(corners)), (std::vector<uint32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
}

// Shuffling the caller's triangles leaves the built sequence as it was, so a
// device numbers them the same way whatever order they came in.
TEST(TriangleSpatialOrder, BuiltSequenceDoesNotDependOnTheCallersOrder) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 10.0f);
    std::vector<float3> centroids(500);
    for (float3& c : centroids) c = {u(rng), u(rng), 0.4f * u(rng)};
    std::vector<float3> shuffled = centroids;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const auto sequence = [](const std::vector<float3>& given) {
        const MeshGeometry mesh = triangles_at(given);
        std::vector<uint32_t> order = triangle_spatial_order(mesh);
        std::vector<uint32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<uint32_t> all(given.size());
        std::iota(all.begin(), all.end(), 0u);
        EXPECT_EQ(sorted, all);  // a permutation
        std::vector<float> xs;
        for (uint32_t k : order) xs.push_back(given[k].x + 17.0f * given[k].y + 289.0f * given[k].z);
        return xs;
    };
    EXPECT_EQ(sequence(centroids), sequence(shuffled));
}

// Triangles that share a grid cell, and a mesh with no extent at all, keep
// the caller's order.
TEST(TriangleSpatialOrder, TiesKeepTheCallersOrder) {
    const std::vector<uint32_t> identity{0, 1, 2};
    EXPECT_EQ(triangle_spatial_order(triangles_at({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}})), identity);
    MeshGeometry shared = triangles_at({{0, 0, 0}, {1, 1, 1}});
    shared.indices = {{3, 4, 5}, {0, 1, 2}, {3, 4, 5}};
    EXPECT_EQ(triangle_spatial_order(shared), (std::vector<uint32_t>{1, 0, 2}));
}

}  // namespace
