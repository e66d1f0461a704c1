/*
 * Checks that a triangle mesh is a closed, consistently wound surface that does not cut itself,
 * and throws std::invalid_argument at the first rule it breaks. The edge check runs first, because
 * it proves the indices usable and builds the table of neighbours across each edge that the later
 * walks follow without checks of their own. Those walks test the fan around each vertex and split
 * the mesh into connected shells, whose nesting depth then decides the sign their volume must
 * have. A second entry point validates one component's slice, part by part, by rebasing each range
 * into a request of its own and running the same checks on it.
 */
#include "common/turbid/sampling/closed_triangle_boundary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "common/scene/table_entry.h"
#include "common/turbid/sampling/closed_boundary_point_test.h"
#include "common/turbid/sampling/triangle_broad_phase.h"
#include "common/turbid/sampling/triangle_intersection.h"
#include "common/turbid/sampling/turbid_boundary_volume.h"
#include "common/validation/request_validators.h"

namespace tarn::backend::turbid_sampling_debug_detail {
namespace {

using F3 = TurbidSamplingFloat3;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// Stands for "no vertex yet" in the fan walk's marks, so it must stay distinct from every vertex
// index walked.
constexpr uint32_t kNone = UINT32_MAX;

// An undirected edge. The smaller index has to go first, so that 7 to 3 in one triangle and 3 to 7
// in its neighbour both give {3, 7}.
struct EdgeKey {
    uint32_t low;
    uint32_t high;
    bool operator==(const EdgeKey& o) const { return low == o.low && high == o.high; }
};

// Collisions only cost time, since the key's equality decides; the shift keeps the two indices
// from entering the hash alike.
struct EdgeHash {
    std::size_t operator()(const EdgeKey& k) const { return std::size_t(uint64_t{k.low} ^ (uint64_t{k.high} << 1)); }
};

// Tally of one undirected edge. On a closed, consistently wound surface two triangles run along it
// in opposite directions, which gives a count of 2 and a sum of 0.
struct EdgeUse {
    uint32_t use_count = 0;
    int32_t orientation_sum = 0;  // +1 per use from low to high, -1 per use the other way
    // Filled in triangle order with use_count as the next free slot, so the count must be tested
    // against 2 before each write.
    std::array<uint64_t, 2> first_triangles = {0, 0};
};

// The triangles of the request with their corner indices and positions.
struct Mesh {
    // Borrowed arrays, three floats per vertex and three indices per triangle. The accessors check
    // no bounds.
    const float* vertices;
    const uint32_t* indices;
    uint64_t triangle_count;

    uint32_t index(uint64_t t, int corner) const { return indices[3 * t + corner]; }
    F3 position(uint32_t v) const { return {vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]}; }
    F3 corner(uint64_t t, int c) const { return position(index(t, c)); }
};

// Step through every triangle once: indices, finiteness, degeneracy, and the
// uses of its edges. Returns, per triangle and edge k (corner k to k + 1), the
// triangle across that edge.
std::vector<std::array<uint32_t, 3>> check_triangles_and_edges(const Mesh& mesh, uint64_t vertex_count) {
    const uint64_t m = mesh.triangle_count;
    std::unordered_map<EdgeKey, EdgeUse, EdgeHash> edges;
    // Three edges per triangle is the upper bound, reached when no edge is shared; a closed mesh
    // has half as many distinct ones.
    edges.reserve(3 * m);
    std::vector<EdgeUse*> edge_of(3 * m);  // node pointers stay valid while the map grows
    for (uint64_t t = 0; t < m; ++t) {
        const uint32_t i0 = mesh.index(t, 0), i1 = mesh.index(t, 1), i2 = mesh.index(t, 2);
        // Must precede the position reads below, which trust the indices. Distinct corners also
        // ensure that a triangle never uses the same edge twice.
        if (!(table_has_entry(i0, vertex_count) && table_has_entry(i1, vertex_count) &&
              table_has_entry(i2, vertex_count) && i0 != i1 && i1 != i2 && i0 != i2)) {
            fail("Turbid closed triangle boundary has invalid indices");
        }
        const F3 p0 = mesh.position(i0), p1 = mesh.position(i1), p2 = mesh.position(i2);
        for (const F3& p : {p0, p1, p2}) {
            if (!(is_finite_float(p.x) && is_finite_float(p.y) && is_finite_float(p.z))) {
                fail("Turbid closed triangle boundary contains non-finite vertices");
            }
        }
        const F3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const F3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        const double nx = e1.y * e2.z - e1.z * e2.y, ny = e1.z * e2.x - e1.x * e2.z, nz = e1.x * e2.y - e1.y * e2.x;
        // The squared normal is compared, so the limit is a normal length of 1e-10, or an area of
        // 5e-11. Written as a negated "greater than" so that a NaN from overflowing products is
        // refused too.
        if (!(nx * nx + ny * ny + nz * nz > 1e-20)) fail("Turbid closed triangle boundary contains a degenerate triangle");
        for (int k = 0; k < 3; ++k) {
            const uint32_t from = mesh.index(t, k), to = mesh.index(t, (k + 1) % 3);
            EdgeUse& use = edges[EdgeKey{std::min(from, to), std::max(from, to)}];
            // A third triangle on the edge; stopping here also keeps the write into the two slots
            // in range.
            if (use.use_count == 2) fail("Turbid closed triangle boundary has a non-manifold edge");
            use.first_triangles[use.use_count] = t;
            use.use_count += 1;
            use.orientation_sum += from < to ? 1 : -1;
            edge_of[3 * t + k] = &use;
        }
    }
    for (const auto& entry : edges) {
        // More than two uses were refused above, so this catches an edge with a single triangle,
        // the rim of a hole.
        if (entry.second.use_count != 2) fail("Turbid closed triangle boundary is open");
        // With two uses the sum is 0, or +2 or -2 when both triangles run along the edge in the
        // same direction.
        if (entry.second.orientation_sum != 0) fail("Turbid closed triangle boundary has inconsistent orientation");
    }
    std::vector<std::array<uint32_t, 3>> across(m);
    for (uint64_t t = 0; t < m; ++t) {
        for (int k = 0; k < 3; ++k) {
            const EdgeUse& use = *edge_of[3 * t + k];
            // The two slots hold different triangles, so whichever is not t is the neighbour.
            across[t][k] = uint32_t(use.first_triangles[0] == t ? use.first_triangles[1] : use.first_triangles[0]);
        }
    }
    return across;
}

// The triangles around a vertex must form one fan: walking across the edges
// that contain the vertex from its first triangle reaches all of them.
void require_single_fans(const Mesh& mesh, uint64_t vertex_count, const std::vector<std::array<uint32_t, 3>>& across) {
    const uint64_t m = mesh.triangle_count;
    // Incidence lists in triangle order, as one offsets table.
    std::vector<uint64_t> first(vertex_count + 1, 0);
    // Counts go one slot to the right so that the running sum turns them into start offsets. With
    // 2 uses of vertex 0 and 3 of vertex 1, the table {0, 2, 3} becomes {0, 2, 5}, and vertex v
    // owns [first[v], first[v + 1]).
    for (uint64_t t = 0; t < m; ++t) {
        for (int c = 0; c < 3; ++c) first[mesh.index(t, c) + 1] += 1;
    }
    for (uint64_t v = 0; v < vertex_count; ++v) first[v + 1] += first[v];
    std::vector<uint32_t> incident(3 * m);
    // Separate write cursors, because the offsets themselves are needed again below.
    std::vector<uint64_t> fill(first.begin(), first.end() - 1);
    for (uint64_t t = 0; t < m; ++t) {
        for (int c = 0; c < 3; ++c) incident[fill[mesh.index(t, c)]++] = uint32_t(t);
    }

    // Stamping with the vertex number lets one array serve every walk without being cleared in
    // between.
    std::vector<uint32_t> visited_for(m, kNone);  // the vertex whose walk reached the triangle
    std::vector<uint32_t> stack;
    for (uint32_t v = 0; v < vertex_count; ++v) {
        const uint64_t count = first[v + 1] - first[v];
        if (count == 0) continue;  // unused vertices are allowed
        uint64_t reached = 0;
        stack.assign(1, incident[first[v]]);
        visited_for[incident[first[v]]] = v;
        while (!stack.empty()) {
            const uint32_t t = stack.back();
            stack.pop_back();
            ++reached;
            // The last case needs no test: the walk starts at a triangle that contains v and
            // crosses only edges that contain v.
            const int c = mesh.index(t, 0) == v ? 0 : (mesh.index(t, 1) == v ? 1 : 2);
            // The edges from corner c to c + 1 and from c + 2 to c contain v.
            for (const uint32_t next : {across[t][c], across[t][(c + 2) % 3]}) {
                if (visited_for[next] == v) continue;
                // Marked when pushed, not when popped, so that no triangle is counted twice in
                // `reached`.
                visited_for[next] = v;
                stack.push_back(next);
            }
        }
        // Two tetrahedra joined at a single corner pass every edge test, yet that corner has 6
        // triangles and the walk reaches only 3.
        if (reached < count) fail("Turbid closed triangle boundary has a bow-tie/non-manifold vertex");
    }
}

// Refuses triangles that meet anywhere except at corners or an edge they share by index. The broad
// phase proposes pairs from their boxes, and each pair then gets the precise test.
void require_no_intersections(const Mesh& mesh, TurbidBoundaryValidationStats* stats) {
    const uint64_t m = mesh.triangle_count;
    std::vector<TriangleBounds> bounds(m);
    std::array<double, 3> low = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint64_t t = 0; t < m; ++t) {
        TriangleBounds& b = bounds[t];
        // The pair callback uses one number for both the mesh and `bounds`, so entry t has to
        // describe triangle t.
        b.triangle_index = t;
        for (int c = 0; c < 3; ++c) b.vertices[c] = mesh.corner(t, c);
        for (int axis = 0; axis < 3; ++axis) {
            const auto coordinate = [&](int c) {
                const F3& p = b.vertices[c];
                return double(axis == 0 ? p.x : (axis == 1 ? p.y : p.z));
            };
            b.bounds_min[axis] = std::min({coordinate(0), coordinate(1), coordinate(2)});
            b.bounds_max[axis] = std::max({coordinate(0), coordinate(1), coordinate(2)});
            low[axis] = std::min(low[axis], b.bounds_min[axis]);
            high[axis] = std::max(high[axis], b.bounds_max[axis]);
        }
    }
    double largest = 0;
    for (int axis = 0; axis < 3; ++axis) largest = std::max(largest, high[axis] - low[axis] > 0 ? high[axis] - low[axis] : 0);
    // Scales with the longest side of the whole mesh's box, so the margin does not depend on the
    // unit of length: a mesh 20 across gets 2e-6.
    const double epsilon = 1e-7 * largest;

    for_each_broad_phase_pair(bounds, epsilon, stats, [&](uint64_t p, uint64_t c) {
        // Puts the lower index first, so the test sees the same argument order whichever way round
        // the pair is reported.
        const uint64_t a = std::min(p, c), b = std::max(p, c);
        std::array<F3, 2> shared{};
        uint64_t shared_count = 0;
        // Stops at two because `shared` describes at most an edge. Triangles with all three
        // corners in common, such as (0, 1, 2) and (0, 2, 1), are thus passed on with just one
        // edge marked as shared.
        for (int i = 0; i < 3 && shared_count < 2; ++i) {
            const uint32_t v = mesh.index(a, i);
            // Compares indices, not positions: two vertices at the same place under different
            // numbers do not count as shared.
            if (v == mesh.index(b, 0) || v == mesh.index(b, 1) || v == mesh.index(b, 2)) {
                shared[shared_count++] = bounds[a].vertices[i];
            }
        }
        if (triangle_intersection_exceeds_shared_simplex(bounds[a].vertices, bounds[b].vertices, shared,
                                                         shared_count)) {
            fail("Turbid closed triangle boundary has an intersection or overlap beyond the shared adjacent simplex");
        }
    });
}

// One connected piece of the surface. The box limits start inverted so that the first corner sets
// them.
struct Shell {
    uint64_t begin;  // its triangles are order[begin, end), the seed first
    uint64_t end;
    std::array<double, 3> low = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    std::array<double, 3> high = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    KahanSum volume;  // six times the signed volume
};

// Connected shells, each walked depth first from its lowest triangle.
std::vector<Shell> collect_shells(const Mesh& mesh, const std::vector<std::array<uint32_t, 3>>& across,
                                  std::vector<uint32_t>& order) {
    const uint64_t m = mesh.triangle_count;
    std::vector<bool> assigned(m, false);
    std::vector<uint32_t> stack;
    std::vector<Shell> shells;
    order.clear();
    order.reserve(m);
    // The lowest triangle not yet taken starts the next shell, so the ranges in `order` are
    // contiguous, do not overlap and together cover the mesh.
    for (uint32_t seed = 0; seed < m; ++seed) {
        if (assigned[seed]) continue;
        Shell shell;
        shell.begin = order.size();
        stack.assign(1, seed);
        assigned[seed] = true;
        while (!stack.empty()) {
            const uint32_t t = stack.back();
            stack.pop_back();
            order.push_back(t);
            for (const uint32_t next : across[t]) {
                if (assigned[next]) continue;
                // Marked on push, so a triangle reachable over several edges enters `order` once.
                assigned[next] = true;
                stack.push_back(next);
            }
        }
        shell.end = order.size();
        // A closed surface's volume does not depend on the reference point. Taking one of the
        // shell's own corners keeps the terms small, and their rounding with them, when the mesh
        // lies far from the origin.
        const F3 reference = mesh.corner(seed, 0);
        for (uint64_t i = shell.begin; i < shell.end; ++i) {
            const uint32_t t = order[i];
            const F3 q[3] = {mesh.corner(t, 0), mesh.corner(t, 1), mesh.corner(t, 2)};
            for (const F3& p : q) {
                const double xyz[3] = {p.x, p.y, p.z};
                for (int axis = 0; axis < 3; ++axis) {
                    shell.low[axis] = std::min(shell.low[axis], xyz[axis]);
                    shell.high[axis] = std::max(shell.high[axis], xyz[axis]);
                }
            }
            shell.volume.add(signed_tetrahedron_det(q[0], q[1], q[2], reference));
        }
        shells.push_back(shell);
    }
    return shells;
}

// How many other shells enclose each shell's first corner.
std::vector<uint32_t> nesting_depths(const Mesh& mesh, const std::vector<Shell>& shells,
                                     const std::vector<uint32_t>& order) {
    std::vector<uint32_t> depth(shells.size(), 0);
    for (std::size_t s = 0; s < shells.size(); ++s) {
        // One corner can speak for the whole shell only because the intersection check has already
        // run: shells that do not cross lie entirely inside or outside each other.
        const F3 point = mesh.corner(order[shells[s].begin], 0);
        for (std::size_t u = 0; u < shells.size(); ++u) {
            if (u == s) continue;
            float omega = 0;
            for (uint64_t i = shells[u].begin; i < shells[u].end; ++i) {
                const uint32_t t = order[i];
                omega += turbid::sampling_detail::triangle_solid_angle(point, mesh.corner(t, 0), mesh.corner(t, 1),
                                                                       mesh.corner(t, 2));
            }
            // The sum is near 0 outside and near 4 pi, about 12.57, inside, so 6 separates the
            // two. The absolute value is needed because a cavity's winding gives about -12.57. A
            // solid floating in the cavity of another has depth 2: one for the outer surface, one
            // for the cavity.
            if (std::fabs(omega) > 6.0f) depth[s] += 1;
        }
    }
    return depth;
}

// Outer surfaces (even depth) must enclose a positive volume, cavities (odd
// depth) a negative one, beyond what rounding of the sum can explain.
void require_nesting_orientation(const turbid::TurbidSamplingDebugRequest& request, const std::vector<Shell>& shells,
                                 const std::vector<uint32_t>& depth) {
    for (const turbid::TurbidDomainComponent& component : request.description.components) {
        const double det = linear_part_det(component.object_to_world);
        for (std::size_t s = 0; s < shells.size(); ++s) {
            const Shell& shell = shells[s];
            // Shell volumes are in object space, so each component applies its own transform. A
            // mirroring one has a negative determinant: a unit cube with sum 6, determinant -1 and
            // closed_orientation -1 gives +6 and passes as an outer surface.
            const double oriented = shell.volume.sum * det * component.closed_orientation;
            double largest = 0;
            for (int axis = 0; axis < 3; ++axis) largest = std::max(largest, shell.high[axis] - shell.low[axis]);
            double tolerance = 0;
            const bool representable = signed_volume_tolerance(shell.end - shell.begin, largest, std::fabs(det), tolerance);
            const bool finite = std::isfinite(oriented) && std::isfinite(tolerance);
            // Both comparisons are strict and leave a band around zero where neither holds. With a
            // tolerance of 0.01, a cavity at -6 passes and one at -0.005 is refused, since its
            // sign could be rounding.
            const bool wound = depth[s] % 2 == 0 ? oriented > tolerance : oriented < -tolerance;
            if (!(representable && finite && wound)) {
                fail("Turbid connected shell orientation does not match outer/cavity nesting semantics");
            }
        }
    }
}

// The triangles of [tb, te) with every corner rebased to vb; corners outside
// [vb, ve) are refused.
std::vector<uint32_t> rebased_triangles(const turbid::TurbidSamplingDebugRequest& request, uint64_t vb, uint64_t ve,
                                        uint64_t tb, uint64_t te) {
    std::vector<uint32_t> out;
    out.reserve(3 * (te - tb));
    for (uint64_t i = 3 * tb; i < 3 * te; ++i) {
        const uint32_t v = request.triangles.data[i];
        // Has to come before the subtraction, which would wrap for v below vb. For the range [100,
        // 108), corner 103 becomes 3.
        if (v < vb || v >= ve) fail("Turbid part triangle references another geometry range");
        out.push_back(uint32_t(v - vb));
    }
    return out;
}

// Validates vertices [vb, ve) and triangles [tb, te) of the request under
// component k alone.
void validate_range(const turbid::TurbidSamplingDebugRequest& request, uint64_t k, uint64_t vb, uint64_t ve,
                    uint64_t tb, uint64_t te) {
    // `sub` only points into this vector, so it must live until the validation below has returned.
    const std::vector<uint32_t> triangles = rebased_triangles(request, vb, ve, tb, te);
    turbid::TurbidSamplingDebugRequest sub = request;
    // Leaves component k as the only one whose transform and orientation the shells are tested
    // against.
    sub.description.components = {request.description.components.data + k, 1};
    // The pointer moves by three floats per vertex, while the count is in vertices.
    sub.vertices = {request.vertices.data + 3 * vb, ve - vb};
    sub.triangles = {triangles.data(), te - tb};
    // The offset tables describe the full request and would not fit the narrowed arrays.
    sub.component_vertex_offsets = {};
    sub.component_triangle_offsets = {};
    sub.component_part_offsets = {};
    sub.part_vertex_offsets = {};
    sub.part_triangle_offsets = {};
    validate_closed_triangle_boundary(sub, nullptr);
}

// Starts inverted, so the box of an empty range overlaps nothing.
struct Box {
    std::array<double, 3> low = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    std::array<double, 3> high = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
};

// Takes in every vertex of the range, used by a triangle or not. Coordinates stay in object space,
// which is enough to compare parts of one component.
Box vertex_box(const turbid::TurbidSamplingDebugRequest& request, uint64_t vb, uint64_t ve) {
    Box box;
    for (uint64_t v = vb; v < ve; ++v) {
        for (int axis = 0; axis < 3; ++axis) {
            const double x = request.vertices.data[3 * v + axis];
            box.low[axis] = std::min(box.low[axis], x);
            box.high[axis] = std::max(box.high[axis], x);
        }
    }
    return box;
}

// Strictly: boxes that only touch do not overlap.
bool boxes_overlap(const Box& a, const Box& b) {
    for (int axis = 0; axis < 3; ++axis) {
        // One separating axis is enough. Spans [0, 1] and [1, 2] give 1 > 1, which is false, so
        // these boxes count as apart.
        if (!(std::min(a.high[axis], b.high[axis]) > std::max(a.low[axis], b.low[axis]))) return false;
    }
    return true;
}

}  // namespace

void validate_closed_triangle_boundary(const turbid::TurbidSamplingDebugRequest& request,
                                       TurbidBoundaryValidationStats* stats) {
    // Reset before anything can throw, so a failed call leaves no counts from an earlier one.
    if (stats != nullptr) *stats = {};
    const uint64_t n = request.vertices.count;
    const uint64_t m = request.triangles.count;
    // The smallest closed surface is a tetrahedron, with 4 vertices and 4 triangles.
    if (n <= 3 || m <= 3 || request.vertices.data == nullptr || request.triangles.data == nullptr) {
        fail("Turbid closed triangle boundary is missing geometry");
    }
    require_native_index(n, "Turbid boundary vertex");
    require_native_index(m, "Turbid boundary triangle");
    const Mesh mesh{request.vertices.data, request.triangles.data, m};

    const std::vector<std::array<uint32_t, 3>> across = check_triangles_and_edges(mesh, n);
    require_single_fans(mesh, n, across);
    // Must stay ahead of the nesting step, which takes for granted that shells do not cross.
    require_no_intersections(mesh, stats);
    std::vector<uint32_t> order;
    const std::vector<Shell> shells = collect_shells(mesh, across, order);
    require_nesting_orientation(request, shells, nesting_depths(mesh, shells, order));
}

void validate_owner_closed_triangle_boundary(const turbid::TurbidSamplingDebugRequest& request, uint64_t k,
                                             bool has_owner_offsets) {
    if (!has_owner_offsets) {
        // Without offsets all components share one mesh, and the full check already tests each
        // component's orientation. Running it for component 0 covers the rest, so calls with other
        // k return at once.
        if (k == 0) validate_closed_triangle_boundary(request, nullptr);
        return;
    }
    const uint64_t vb = request.component_vertex_offsets[k], ve = request.component_vertex_offsets[k + 1];
    const uint64_t tb = request.component_triangle_offsets[k], te = request.component_triangle_offsets[k + 1];
    if (request.component_part_offsets.count == 0) {
        validate_range(request, k, vb, ve, tb, te);
        return;
    }
    // These are positions in the part tables, which are numbered across all components.
    const uint64_t p0 = request.component_part_offsets[k], p1 = request.component_part_offsets[k + 1];
    std::vector<Box> boxes;
    boxes.reserve(p1 - p0);
    for (uint64_t p = p0; p < p1; ++p) {
        const uint64_t pvb = request.part_vertex_offsets[p], pve = request.part_vertex_offsets[p + 1];
        // Each part has to be a valid closed boundary by itself, so a hole in one part cannot be
        // closed by triangles of another.
        validate_range(request, k, pvb, pve, request.part_triangle_offsets[p], request.part_triangle_offsets[p + 1]);
        boxes.push_back(vertex_box(request, pvb, pve));
    }
    // Parts that come close may cross each other: judge the owner whole.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            if (boxes_overlap(boxes[i], boxes[j])) {
                // One pass over the whole owner tests all its parts against each other, so the
                // first overlapping pair ends the search. It also judges nesting across parts: a
                // plain solid inside another part's material passed alone as an outer surface, but
                // here has depth 1 and would need negative volume, so it is refused.
                validate_range(request, k, vb, ve, tb, te);
                return;
            }
        }
    }
}

}  // namespace tarn::backend::turbid_sampling_debug_detail
