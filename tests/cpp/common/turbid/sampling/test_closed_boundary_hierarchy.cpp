/*
 * Checks the boundary hierarchy against the linear point test closed_boundary_contains, which the
 * tests treat as the reference. Each mesh is flattened to a corner array, a hierarchy is built
 * over it, and both are asked about the same points. The first two tests compare the inside
 * answers, on ordinary meshes and on ones large enough to overflow float products. The last
 * compares whole sampler records drawn with and without the hierarchy.
 */
#include "common/turbid/sampling/closed_boundary_hierarchy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/turbid/sampling/closed_boundary_point_test.h"
#include "common/turbid/sampling/turbid_candidate_kernel.h"
#include "tests/cpp/common/turbid/sampling/boundary_fixtures.h"

namespace {

using namespace tarn::turbid::sampling_detail;
using tarn::test::BoundaryMesh;

// Unrolls the index list so that triangle t occupies entries 3t to 3t + 2. A vertex shared by
// several triangles is copied bit for bit, so neighbours still meet exactly. The fourth float is
// set to zero.
std::vector<TurbidSamplingFloat4> corners_of(const BoundaryMesh& m) {
    std::vector<TurbidSamplingFloat4> corners;
    for (const uint32_t v : m.triangles) {
        corners.push_back({m.vertices[3 * v], m.vertices[3 * v + 1], m.vertices[3 * v + 2], 0.0f});
    }
    return corners;
}

// An icosphere whose radius swings by a third: concave in places.
BoundaryMesh bumpy_sphere(int levels) {
    // The factor s stays between 0.7 and 1.3, so it is positive and each vertex only slides along
    // its ray from the origin. The triangle list is untouched, which keeps the mesh closed and
    // wound outward.
    BoundaryMesh m = tarn::test::icosphere_mesh(levels);
    for (std::size_t i = 0; i < m.vertices.size(); i += 3) {
        const float x = m.vertices[i], y = m.vertices[i + 1], z = m.vertices[i + 2];
        const float s = 1.0f + 0.3f * std::sin(5.0f * x) * std::cos(4.0f * y + z);
        m.vertices[i] *= s, m.vertices[i + 1] *= s, m.vertices[i + 2] *= s;
    }
    return m;
}

// Points the decision is hard on: uniform ones in the widened box, points on
// faces, edges and corners, and points off faces at distances from 1e-1 down
// to 1e-8 of the triangle's size, on both sides.
std::vector<TurbidSamplingFloat3> probe_points(const std::vector<TurbidSamplingFloat4>& corners, int uniform,
                                               int near, uint32_t seed) {
    // The seed is passed in, so a failing point comes up again on the next run. At least one
    // triangle is needed when near is above zero, since the triangle is picked by a modulo.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    for (const TurbidSamplingFloat4& c : corners) {
        const float xyz[3] = {c.x, c.y, c.z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], xyz[k]), hi[k] = std::max(hi[k], xyz[k]);
    }
    std::vector<TurbidSamplingFloat3> points;
    for (int i = 0; i < uniform; ++i) {
        float q[3];
        // The factor runs from -0.1 to 1.1, which widens the box by a tenth of its extent on each
        // side and so includes points that are clearly outside.
        for (int k = 0; k < 3; ++k) q[k] = lo[k] + (hi[k] - lo[k]) * (1.2f * unit(rng) - 0.1f);
        points.push_back({q[0], q[1], q[2]});
    }
    const uint64_t triangles = corners.size() / 3;
    for (int i = 0; i < near; ++i) {
        const uint64_t t = rng() % triangles;
        const TurbidSamplingFloat4 &a = corners[3 * t], &b = corners[3 * t + 1], &c = corners[3 * t + 2];
        float u = unit(rng), v = unit(rng);
        // With u at 0 and v at 0 or 1 the point starts from a corner: i = 0 takes a, i = 7 takes
        // c. The next line puts it on the edge from a to b.
        if (i % 7 == 0) u = 0, v = float(i % 2);  // corners and edges
        if (i % 7 == 1) v = 0;
        // Folds the unit square onto the triangle: u = 0.8, v = 0.6 becomes 0.2 and 0.4. The
        // comparison is strict, so u = 0, v = 1 stays on corner c.
        if (u + v > 1) u = 1 - u, v = 1 - v;
        const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // The geometric mean of the two edge lengths, so the offsets scale with the triangle.
        const float size = std::sqrt(std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]) *
                                     std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]));
        // Every third point stays on the surface. For the others i = 1 gives +1e-2 of the size
        // along the normal and i = 2 gives -1e-3.
        const float offset = (i % 3 == 0 ? 0.0f : std::pow(10.0f, -float(1 + i % 8)) * size) * (i % 2 ? 1.0f : -1.0f);
        float q[3];
        const float base[3] = {a.x, a.y, a.z};
        for (int k = 0; k < 3; ++k) q[k] = base[k] + u * e1[k] + v * e2[k] + offset * n[k] / length;
        points.push_back({q[0], q[1], q[2]});
    }
    return points;
}

// The mesh is held as a builder, so it is made only when the loop reaches its case. The
// orientation is 1 for outward winding and -1 for inward, and has to agree with the mesh.
struct MeshCase {
    std::string name;
    std::function<BoundaryMesh()> mesh;
    int orientation;
};

TEST(ClosedBoundaryHierarchy, DecidesAsTheSolidAngleSumOnClosedMeshes) {
    using tarn::test::icosphere_mesh;
    using tarn::test::joined;
    using tarn::test::shifted;
    // The last case is a sphere of radius 0.01 near y = -2000, where neighbouring floats lie about
    // 1.2e-4 apart, so its vertices are visibly rounded.
    const std::vector<MeshCase> cases = {
        {"tetrahedron", [] { return tarn::test::tetrahedron_mesh(); }, 1},
        {"cube wound inward", [] { return tarn::test::cube_mesh(-1, 2, false); }, -1},
        {"80-triangle sphere", [] { return icosphere_mesh(1); }, 1},
        {"1280-triangle sphere", [] { return icosphere_mesh(3); }, 1},
        {"5120-triangle bumpy sphere", [] { return bumpy_sphere(4); }, 1},
        {"20480-triangle sphere", [] { return icosphere_mesh(5); }, 1},
        {"two spheres apart", [] { return joined(icosphere_mesh(2), shifted(icosphere_mesh(3), 2.5f, 0, 0)); }, 1},
        {"hollow sphere", [] {  // an inner shell wound the other way
             BoundaryMesh inner = icosphere_mesh(3, 0.5f);
             // Swapping two indices reverses a triangle's winding. In the hollow the two shells'
             // solid angles then cancel, so a point there counts as outside.
             for (std::size_t i = 0; i < inner.triangles.size(); i += 3) std::swap(inner.triangles[i + 1], inner.triangles[i + 2]);
             return joined(icosphere_mesh(3), inner);
         }, 1},
        {"far from the origin", [] { return shifted(icosphere_mesh(3, 0.01f), 1000, -2000, 500); }, 1},
    };
    for (const MeshCase& c : cases) {
        const std::vector<TurbidSamplingFloat4> corners = corners_of(c.mesh());
        const uint64_t triangles = corners.size() / 3;
        const ClosedBoundaryHierarchy hierarchy(corners.data(), triangles, c.orientation);
        // The linear test visits the triangles for each point, so the meshes of 5120 and 20480
        // triangles get fewer probes.
        const int uniform = triangles > 5000 ? 300 : 2000;
        // Both counters run over uniform and near points together, while the limits below derive
        // from uniform alone. With uniform = 2000 there are 4000 points, of which more than 200
        // must be inside and more than 1400 settled.
        int settled = 0, inside = 0;
        for (const TurbidSamplingFloat3& p : probe_points(corners, uniform, uniform, 11)) {
            const bool exact = closed_boundary_contains(p, corners.data(), triangles, c.orientation);
            ASSERT_EQ(hierarchy.contains(p, corners.data()), exact)
                << c.name << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
            settled += hierarchy.settled_without_exact_sum(p, corners.data());
            inside += exact;
        }
        // Both answers occur, and most uniform points are settled by the
        // hierarchy alone.
        EXPECT_GT(inside, uniform / 10) << c.name;
        EXPECT_GT(settled, uniform * 7 / 10) << c.name;
    }
}

// Where the linear test's float products overflow (corner distances whose
// product passes the float range, edges whose squares do), the hierarchy
// still gives its decision, whatever that is.
TEST(ClosedBoundaryHierarchy, DecidesAsTheSolidAngleSumWhereFloatProductsOverflow) {
    // Three distances of about 1e13 multiply to 1e39, beyond the float maximum of about 3.4e38.
    // The tetrahedron's face normals have components of 1e20, whose squares do not fit either.
    const std::vector<MeshCase> cases = {
        {"sphere of radius 1e13", [] { return tarn::test::icosphere_mesh(2, 1e13f); }, 1},
        {"tetrahedron of edge 1e10", [] {
             BoundaryMesh m = tarn::test::tetrahedron_mesh();
             for (float& x : m.vertices) x *= 1e10f;
             return m;
         }, 1},
    };
    for (const MeshCase& c : cases) {
        const std::vector<TurbidSamplingFloat4> corners = corners_of(c.mesh());
        const uint64_t triangles = corners.size() / 3;
        const ClosedBoundaryHierarchy hierarchy(corners.data(), triangles, c.orientation);
        // Not const, because three points on the z axis are added. For the tetrahedron they lie
        // below the origin corner, on an edge, and beyond the top corner.
        std::vector<TurbidSamplingFloat3> points = probe_points(corners, 300, 300, 5);
        // Below the corner at the origin, where the overflowing face test fires.
        for (const float z : {-5e9f, 2.5e9f, 2e10f}) points.push_back({0, 0, z});
        for (const TurbidSamplingFloat3& p : points) {
            ASSERT_EQ(hierarchy.contains(p, corners.data()),
                      closed_boundary_contains(p, corners.data(), triangles, c.orientation))
                << c.name << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
        }
    }
}

// The processor's sampler with the hierarchy draws the records the linear
// test gives, bit for bit.
TEST(ClosedBoundaryHierarchy, SamplerRecordsMatchTheLinearTest) {
    for (const BoundaryMesh& mesh : {tarn::test::tetrahedron_mesh(), bumpy_sphere(3)}) {
        const std::vector<TurbidSamplingFloat4> corners = corners_of(mesh);
        const ClosedBoundaryHierarchy hierarchy(corners.data(), corners.size() / 3, 1);
        TurbidCandidateOwnerView view;
        view.stream_key = 0x5eed1234u;
        const auto component = tarn::test::component_for(mesh);
        view.bounds_min = {component.bounds_min[0], component.bounds_min[1], component.bounds_min[2]};
        view.bounds_max = {component.bounds_max[0], component.bounds_max[1], component.bounds_max[2]};
        view.corners = corners.data();
        view.triangle_count = corners.size() / 3;
        view.leaf_angle_distribution = kPlagiophile;
        // Copied once all shared fields are set, so the two views differ in the boundary pointer
        // alone. A field set on view after this line would be missing from fast.
        TurbidCandidateOwnerView fast = view;
        fast.boundary = &hierarchy;
        int accepted = 0;
        for (uint32_t index = 0; index < 4000; ++index) {
            const auto a = turbid_sampling_candidate(view, index), b = turbid_sampling_candidate(fast, index);
            ASSERT_EQ(a.status, b.status) << index;
            // Compares every byte, including any padding. The status is checked first so that a
            // differing decision is reported by itself.
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << index;
            accepted += a.status == tarn::backend::kTurbidCandidateAccepted;
        }
        // Guards against a run in which nearly all candidates are rejected and the records hardly
        // exercise acceptance.
        EXPECT_GT(accepted, 100);
    }
}

}  // namespace
