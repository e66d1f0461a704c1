/*
 * Checks the narrow and broad phases that decide whether triangles of a boundary touch where they
 * should not. Hand-placed pairs go through the exact test with known answers, while random integer
 * boxes compare the interval count and the sweep with a plain loop over all pairs. The last test
 * runs the complete boundary check on a sphere mesh and bounds its work counters, so that a sweep
 * that falls back to testing nearly every pair fails even though its result is right. The random
 * generators have fixed seeds, so a failure repeats.
 */
#include "common/turbid/sampling/triangle_intersection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/turbid/sampling/closed_triangle_boundary.h"
#include "common/turbid/sampling/triangle_broad_phase.h"
#include "boundary_fixtures.h"

namespace {

using namespace tarn::backend::turbid_sampling_debug_detail;
using F3 = TurbidSamplingFloat3;
using Tri = TurbidSamplingTriangle;

Tri tri(F3 a, F3 b, F3 c) { return Tri{a, b, c}; }

// Slots beyond the declared count stay at the origin. The count alone tells which entries matter,
// since the origin is itself a real vertex in several cases.
std::array<F3, 2> shared(F3 v0 = {}, F3 v1 = {}) { return {v0, v1}; }

Tri shifted_x(Tri t, float dx) {
    for (F3& p : t) p.x += dx;
    return t;
}

TEST(TriangleIntersection, PredicateCases) {
    const F3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const Tri base = tri(o, x, y);
    const Tri big = tri(o, {4, 0, 0}, {0, 4, 0});
    const Tri small = tri({0.5f, 0.5f, 0}, {1, 0.5f, 0}, {0.5f, 1, 0});
    // A wall in the plane x = 0 whose longest edge is exactly 1.25, so T is 2.5e-6.
    const Tri wall = tri(o, {0, 0.75f, 0}, z);
    // The tolerance is a length that scales with the triangle: 2e-6 times the longest edge.
    const double T = 2e-6 * 1.25;
    // Rounding T to float may land above T, so it is stepped down once in that case. That makes
    // gap the largest float not above T and its upper neighbour the smallest float beyond T, and
    // the two "apart" rows sit on either side of the limit.
    float gap = float(T);
    if (double(gap) > T) gap = std::nextafter(gap, 0.0f);
    const Tri tilted = tri(o, {1, 0, 1}, {0, 1, 1});
    // Two triangles of a 20480-triangle unit sphere that meet at one vertex,
    // their planes about two degrees apart.
    const F3 v{-0.572055578f, 0.81920743f, 0.0406404063f};
    const Tri sphere_a = tri(v, {-0.539622605f, 0.840221763f, 0.0532429665f}, {-0.549222052f, 0.835429072f, 0.02033237f});
    const Tri sphere_b = tri(v, {-0.572528601f, 0.819884777f, 0}, {-0.595223546f, 0.803302884f, 0.020332424f});
    // Lies in the plane z = x + y + 0.5 above tilted's z = x + y. Their z ranges, 0 to 1 and 0.5
    // to 1.5, overlap, so boxes cannot separate the pair and the distance between the planes has
    // to.
    const Tri tilted_above = tri({0, 0, 0.5f}, {1, 0, 1.5f}, {0, 1, 1.5f});

    constexpr int kAny = -1;  // a row for triangles_intersect
    struct Case {
        const char* what;
        Tri a, b;
        std::array<F3, 2> shared;
        // With kAny the row asks whether the pair touches at all. With 0, 1 or 2 it asks whether
        // the contact goes beyond that many declared shared vertices, so 0 and kAny call different
        // functions.
        int shared_count;
        bool expected;
    };
    // The first three rows use one folded pair and differ only in what is declared: the contact
    // along o-x counts until both ends of that edge are named. In the piercing row the second
    // triangle's far edge crosses z = 0 at (0.5, 0.5), inside the first triangle because 0.5 + 0.5
    // < 2, so the contact reaches past the shared vertex.
    const std::vector<Case> cases = {
        {"edge shared, folded: the pair touches", base, tri(o, x, z), shared(), kAny, true},
        {"edge shared, folded: nothing beyond the edge", base, tri(o, x, z), shared(o, x), 2, false},
        {"edge shared, folded, sharing not declared", base, tri(o, x, z), shared(), 0, true},
        {"vertex shared, otherwise apart", base, tri(o, {-1, 0, 0.5f}, {0, -1, 0.5f}), shared(o), 1, false},
        {"vertex shared, opposite edge pierces", tri(o, {2, 0, 0}, {0, 2, 0}),
         tri(o, {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}), shared(o), 1, true},
        {"nearly coplanar, vertex shared", sphere_a, sphere_b, shared(v), 1, false},
        {"coplanar, on opposite sides of the shared edge", base, tri(x, o, {0, -1, 0}), shared(o, x), 2, false},
        {"coplanar, folded onto each other", base, tri(x, o, {0.3f, 0.3f, 0}), shared(o, x), 2, true},
        {"coplanar, second inside the first", big, small, shared(), kAny, true},
        {"coplanar, first inside the second", small, big, shared(), kAny, true},
        {"coplanar, corner within T of an edge", base, tri({0.5f, -1e-6f, 0}, {1, -1, 0}, {0, -1, 0}), shared(),
         kAny, true},
        {"coplanar, corner beyond T of an edge", base, tri({0.5f, -1e-5f, 0}, {1, -1, 0}, {0, -1, 0}), shared(),
         kAny, false},
        {"apart by T on x", wall, shifted_x(wall, gap), shared(), kAny, true},
        {"apart by more than T on x", wall, shifted_x(wall, std::nextafter(gap, 1.0f)), shared(), kAny, false},
        {"parallel planes farther apart than T", tilted, tilted_above, shared(), kAny, false},
        {"crossing", tri({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}), tri({0, 0, -1}, {0.1f, 0, 1}, {-0.1f, 0, 1}), shared(),
         kAny, true},
    };
    for (const Case& c : cases) {
        const bool got = c.shared_count == kAny
                             ? triangles_intersect(c.a, c.b)
                             : triangle_intersection_exceeds_shared_simplex(c.a, c.b, c.shared, c.shared_count);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Random intervals on a coarse grid, so that ends tie and widths are 0.
std::vector<TriangleBounds> grid_boxes(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> start(0, 20), width(0, 3);
    std::vector<TriangleBounds> boxes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The index equals the position in the vector, so pairs reported by the sweep can be
        // compared directly with the loop positions of the brute-force check.
        boxes[i].triangle_index = i;
        for (int axis = 0; axis < 3; ++axis) {
            boxes[i].bounds_min[axis] = start(rng);
            boxes[i].bounds_max[axis] = boxes[i].bounds_min[axis] + width(rng);
        }
    }
    return boxes;
}

TEST(TriangleIntersection, IntervalOverlapCountEqualsBruteForce) {
    std::mt19937 rng(7);
    for (const double tolerance : {0.0, 0.5, 1.0}) {
        const std::vector<TriangleBounds> boxes = grid_boxes(rng, 150);
        for (uint64_t axis = 0; axis < 3; ++axis) {
            uint64_t expected = 0;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                    const double lo_i = boxes[i].bounds_min[axis], lo_j = boxes[j].bounds_min[axis];
                    // The interval that starts lower comes first, with ties going to the lower
                    // index, and the pair counts when the first one's end reaches the second one's
                    // start less the tolerance. For [0, 2] and [3, 4], tolerance 1 counts the pair
                    // because 2 >= 2, while 0.5 does not because 2 < 2.5.
                    const bool i_first = lo_i < lo_j || (lo_i == lo_j && i < j);
                    const TriangleBounds& first = i_first ? boxes[i] : boxes[j];
                    const TriangleBounds& second = i_first ? boxes[j] : boxes[i];
                    expected += first.bounds_max[axis] >= second.bounds_min[axis] - tolerance;
                }
            }
            EXPECT_EQ(interval_overlap_count(boxes, axis, tolerance), expected) << tolerance << " " << axis;
        }
    }
    EXPECT_EQ(interval_overlap_count({}, 0, 0.0), 0u);
    // Forty identical boxes all tie, so every pair must count: 780.
    EXPECT_EQ(interval_overlap_count(std::vector<TriangleBounds>(40), 1, 0.0), 40u * 39 / 2);
}

TEST(TriangleIntersection, SweepHandsOnExactlyTheWidenedBoxOverlaps) {
    std::mt19937 rng(11);
    const std::vector<TriangleBounds> boxes = grid_boxes(rng, 200);
    for (const double epsilon : {0.0, 0.5}) {
        std::set<std::pair<uint64_t, uint64_t>> swept, expected;
        TurbidBoundaryValidationStats stats;
        for_each_broad_phase_pair(boxes, epsilon, &stats, [&](uint64_t p, uint64_t c) {
            // The sweep may name a pair in either order, so it is stored smaller index first. A
            // failed insertion then means that the same pair came twice, which comparing the two
            // sets afterwards could not show.
            EXPECT_TRUE(swept.emplace(std::min(p, c), std::max(p, c)).second) << "pair handed on twice";
        });
        for (uint64_t i = 0; i < boxes.size(); ++i) {
            for (uint64_t j = i + 1; j < boxes.size(); ++j) {
                if (widened_boxes_overlap(boxes[i], boxes[j], epsilon)) expected.emplace(i, j);
            }
        }
        EXPECT_EQ(swept, expected) << epsilon;
        EXPECT_EQ(stats.candidate_pairs, expected.size());
        EXPECT_EQ(stats.triangle_pairs, 200u * 199 / 2);
    }
}

TEST(TriangleIntersection, IcosphereCandidatePairsStayNearLinear) {
    tarn::test::SamplingRequestFixture f(tarn::test::icosphere_mesh(3));
    TurbidBoundaryValidationStats stats;
    validate_closed_triangle_boundary(f.request(), &stats);
    // Three subdivisions of the icosahedron's 20 faces, each into four: 20 * 64 = 1280.
    const uint64_t m = 1280;
    EXPECT_EQ(stats.triangle_pairs, m * (m - 1) / 2);
    // Where six triangles meet at each corner, a triangle has 3 * 5 neighbours less the 3 edge
    // neighbours counted twice, which gives 12; halving counts each pair once. The limits come to
    // 7680 and 25600 candidates, against 818560 pairs in all.
    EXPECT_GE(stats.candidate_pairs, 12 * m / 2);  // at least every pair sharing a vertex
    EXPECT_LE(stats.candidate_pairs, 20 * m);
    EXPECT_LE(stats.broad_phase_operations, 100 * m);
}

}  // namespace
