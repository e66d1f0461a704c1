/*
 * Runs the closed-boundary validator over a table of small meshes and compares the failure text
 * with the expected message. The helpers derive each broken mesh from a sound one by a single
 * change, so that a case aims at one rule. Every case goes through SamplingRequestFixture, which
 * owns the arrays the request points at.
 */
#include "common/turbid/sampling/closed_triangle_boundary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../failure_message.h"
#include "boundary_fixtures.h"

namespace {

using namespace tarn::test;
using tarn::backend::turbid_sampling_debug_detail::validate_owner_closed_triangle_boundary;

// Drops three indices and leaves the vertices alone. The mesh must have at least one triangle, or
// the size would wrap around.
BoundaryMesh without_last_triangle(BoundaryMesh m) {
    m.triangles.resize(m.triangles.size() - 3);
    return m;
}

// Each edge still has two triangles, but the flipped one now runs along its edges in the same
// direction as its neighbours.
BoundaryMesh first_triangle_flipped(BoundaryMesh m) {
    std::swap(m.triangles[1], m.triangles[2]);
    return m;
}

// A cube with a fin: a third triangle on the edge between corners 0 and 2.
BoundaryMesh cube_with_fin() {
    // The cube uses vertices 0 to 7, so the added one is 8. The fin's other two edges have only
    // one triangle, so the case also fixes that the non-manifold edge is reported rather than an
    // open boundary.
    BoundaryMesh m = cube_mesh();
    m.vertices.insert(m.vertices.end(), {-1, 0, 0});
    m.triangles.insert(m.triangles.end(), {0, 2, 8});
    return m;
}

// Cubes [0, 1]^3 and [1, 2]^3 whose touching corners are one vertex.
BoundaryMesh cubes_sharing_a_vertex() {
    // The second cube's vertices start at 8. After the merge every edge still has two triangles,
    // and only the two separate fans around vertex 7 break the rule.
    BoundaryMesh m = joined(cube_mesh(0, 1), cube_mesh(1, 2));
    for (uint32_t& i : m.triangles) {
        if (i == 8) i = 7;  // the second cube's lowest corner is the first's highest
    }
    return m;
}

// One owner of two parts, each a closed cube: [0, 2]^3 and `second`.
SamplingRequestFixture two_part_owner(const BoundaryMesh& second) {
    // The tables below are written for 8 vertices and 12 triangles per part, so second has to be a
    // single cube.
    SamplingRequestFixture f(joined(cube_mesh(0, 2), second));
    f.set_offsets({{0, 16}, {0, 24}, {0, 2}, {0, 8, 16}, {0, 12, 24}});
    return f;
}

TEST(ClosedTriangleBoundary, OneFixturePerRule) {
    const std::string nesting = "Turbid connected shell orientation does not match outer/cavity nesting semantics";
    struct Case {
        const char* what;
        std::function<SamplingRequestFixture()> fixture;
        std::string message;
    };
    // Captures the mesh by value, because the builder runs after plain has returned.
    const auto plain = [](BoundaryMesh m) { return [m] { return SamplingRequestFixture(m); }; };
    const std::vector<Case> cases = {
        {"tetrahedron", plain(tetrahedron_mesh()), ""},
        {"three triangles", plain(without_last_triangle(tetrahedron_mesh())),
         "Turbid closed triangle boundary is missing geometry"},
        {"cube without a triangle", plain(without_last_triangle(cube_mesh())),
         "Turbid closed triangle boundary is open"},
        {"cube with a flipped triangle", plain(first_triangle_flipped(cube_mesh())),
         "Turbid closed triangle boundary has inconsistent orientation"},
        {"cube with a fin", plain(cube_with_fin()), "Turbid closed triangle boundary has a non-manifold edge"},
        {"cubes sharing a vertex", plain(cubes_sharing_a_vertex()),
         "Turbid closed triangle boundary has a bow-tie/non-manifold vertex"},
        {"two disjoint cubes", plain(joined(cube_mesh(0, 1), cube_mesh(2, 3))), ""},
        {"cavity wound inward", plain(joined(cube_mesh(0, 3), cube_mesh(1, 2, false))), ""},
        {"cavity wound outward", plain(joined(cube_mesh(0, 3), cube_mesh(1, 2))), nesting},
        {"fine sphere", plain(icosphere_mesh(5)), ""},
        {"parts apart", [] { return two_part_owner(cube_mesh(3, 4)); }, ""},
        {"parts whose surfaces cross", [] { return two_part_owner(cube_mesh(1, 3)); },
         "Turbid closed triangle boundary has an intersection or overlap beyond the shared adjacent simplex"},
    };
    for (const Case& c : cases) {
        // Has to outlive the validator call, since the request holds spans into it. It is not
        // const because request() refills overlap_offsets.
        SamplingRequestFixture f = c.fixture();
        const bool has_owner_offsets = !f.offsets[0].empty();
        EXPECT_EQ(failure([&] { validate_owner_closed_triangle_boundary(f.request(), 0, has_owner_offsets); }),
                  c.message)
            << c.what;
    }
}

}  // namespace
