#include "common/turbid/sampling/triangle_intersection.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/turbid/sampling/turbid_boundary_counters.h"

namespace tarn::backend::turbid_sampling_debug_detail {
namespace {

using F3 = TurbidSamplingFloat3;
using Triangle = TurbidSamplingTriangle;

constexpr double kParameterLow = -2e-6;
constexpr double kParameterHigh = 1.000002;

F3 sub(const F3& a, const F3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

F3 cross(const F3& a, const F3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

double dot(const F3& a, const F3& b) {
    return double(a.x) * double(b.x) + double(a.y) * double(b.y) + double(a.z) * double(b.z);
}

double norm2(const F3& a) { return dot(a, a); }

float axis_of(const F3& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

// Distance, area and determinant tolerances of one pair.
struct PairScale {
    double T;  // length
    double S;  // 2D orientation (area)
    double D;  // floor of the edge-triangle determinant
};

PairScale pair_scale(const Triangle& a, const Triangle& b) {
    double longest2 = 0;
    for (const Triangle* t : {&a, &b}) {
        for (int i = 0; i < 3; ++i) longest2 = std::max(longest2, norm2(sub((*t)[(i + 1) % 3], (*t)[i])));
    }
    const double longest = std::sqrt(longest2);
    return {2e-6 * longest, 2e-6 * longest2, longest2 * 1.4210854715202004e-14 * longest};
}

// a's normal, and whether b lies in a's plane within the length tolerance.
struct PlaneRelation {
    F3 normal;
    bool coplanar;
};

PlaneRelation plane_relation(const Triangle& a, const Triangle& b, double T) {
    const F3 na = cross(sub(a[1], a[0]), sub(a[2], a[0]));
    const F3 nb = cross(sub(b[1], b[0]), sub(b[2], b[0]));
    const bool parallel = norm2(cross(na, nb)) <= 4e-12 * norm2(na) * norm2(nb);
    return {na, parallel && std::fabs(dot(sub(b[0], a[0]), na)) <= std::sqrt(norm2(na)) * T};
}

// Double-precision vectors for the edge-triangle test.
struct D3 {
    double x, y, z;
};

D3 widened(const F3& a) { return {a.x, a.y, a.z}; }

// Products of floats are exact in double, so each component rounds once.
D3 cross_exact(const F3& a, const F3& b) {
    const D3 u = widened(a), v = widened(b);
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

double dot(const F3& a, const D3& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

double norm2(const D3& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

// Whether the edge p -> q crosses triangle t; `where` is the crossing's
// parameter along the edge (0 at p, 1 at q). The determinant and the
// parameters are triple products that nearly vanish when the edge runs close
// to the triangle's plane: with float cross products their relative error
// grows as 1e-7 / sin(angle), which for neighbours of a finely tessellated
// smooth surface (angles of a degree) moves the crossing at a shared vertex
// by more than the length tolerance and reports an intersection that is not
// there. Cross products are therefore formed in double.
bool edge_hits_triangle(const F3& p, const F3& q, const Triangle& t, double D, double& where) {
    const F3 d = sub(q, p);
    const F3 e1 = sub(t[1], t[0]);
    const F3 e2 = sub(t[2], t[0]);
    const D3 h = cross_exact(d, e2);
    const double det = dot(e1, h);
    if (std::fabs(det) <= std::max(2e-6 * std::sqrt(norm2(h) * norm2(e1)), D)) return false;  // parallel
    const double inverse = 1.0 / det;
    const F3 s = sub(p, t[0]);
    const double u = dot(s, h) * inverse;
    if (u < kParameterLow || u > kParameterHigh) return false;
    const D3 k = cross_exact(s, e1);
    const double v = dot(d, k) * inverse;
    if (v < kParameterLow || u + v > kParameterHigh) return false;
    where = dot(e2, k) * inverse;
    return where >= kParameterLow && where <= kParameterHigh;
}

// 2D points of a coplanar pair, float coordinates widened to double.
struct P2 {
    double u;
    double v;
};

P2 operator-(const P2& a, const P2& b) { return {a.u - b.u, a.v - b.v}; }

double cross2(const P2& a, const P2& b) { return a.u * b.v - a.v * b.u; }

// Drops the axis along which the normal is largest (x, then y, on ties).
struct Projection {
    int u_axis;
    int v_axis;

    explicit Projection(const F3& n) {
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        if (ax >= ay && ax >= az) {
            u_axis = 1, v_axis = 2;
        } else if (ay >= az) {
            u_axis = 2, v_axis = 0;
        } else {
            u_axis = 0, v_axis = 1;
        }
    }
    P2 operator()(const F3& p) const { return {axis_of(p, u_axis), axis_of(p, v_axis)}; }
};

using Triangle2 = std::array<P2, 3>;

Triangle2 project(const Projection& projection, const Triangle& t) {
    return {projection(t[0]), projection(t[1]), projection(t[2])};
}

bool within_widened_box(const P2& r, const P2& e0, const P2& e1, double T) {
    return std::min(e0.u, e1.u) - T <= r.u && r.u <= std::max(e0.u, e1.u) + T && std::min(e0.v, e1.v) - T <= r.v &&
           r.v <= std::max(e0.v, e1.v) + T;
}

// How edge p0 p1 meets edge q0 q1 in the plane: a proper crossing, or which
// endpoints touch the other edge.
struct EdgeContact {
    bool crossing;
    bool q0_touches, q1_touches, p0_touches, p1_touches;

    bool any() const { return crossing || q0_touches || q1_touches || p0_touches || p1_touches; }
};

EdgeContact edge_contact(const P2& p0, const P2& p1, const P2& q0, const P2& q1, double S, double T) {
    const double o1 = cross2(p1 - p0, q0 - p0);
    const double o2 = cross2(p1 - p0, q1 - p0);
    const double o3 = cross2(q1 - q0, p0 - q0);
    const double o4 = cross2(q1 - q0, p1 - q0);
    const auto opposite = [S](double first, double second) {
        return (first > S && second < -S) || (first < -S && second > S);
    };
    const auto on_line = [S](double o) { return -S <= o && o <= S; };
    EdgeContact c;
    c.crossing = opposite(o1, o2) && opposite(o3, o4);
    c.q0_touches = on_line(o1) && within_widened_box(q0, p0, p1, T);
    c.q1_touches = on_line(o2) && within_widened_box(q1, p0, p1, T);
    c.p0_touches = on_line(o3) && within_widened_box(p0, q0, q1, T);
    c.p1_touches = on_line(o4) && within_widened_box(p1, q0, q1, T);
    return c;
}

// Either winding; a point on an edge within the tolerance is inside.
bool inside_triangle(const P2& r, const Triangle2& t, double S) {
    bool all_above = true, all_below = true;
    for (int k = 0; k < 3; ++k) {
        const double w = cross2(t[(k + 1) % 3] - t[k], r - t[k]);
        all_above = all_above && w >= -S;
        all_below = all_below && w <= S;
    }
    return all_above || all_below;
}

bool coplanar_triangles_meet(const Triangle2& a, const Triangle2& b, const PairScale& scale) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (edge_contact(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3], scale.S, scale.T).any()) return true;
        }
    }
    return inside_triangle(a[0], b, scale.S) || inside_triangle(b[0], a, scale.S);
}

Triangle translated(const Triangle& t, const F3& origin) {
    return {sub(t[0], origin), sub(t[1], origin), sub(t[2], origin)};
}

// Whether the crossing point x lies farther than T from the shared simplex.
bool off_shared_simplex(const F3& x, const std::array<F3, 2>& shared, uint64_t shared_count, double T) {
    const double T2 = T * T;
    const F3 w = sub(x, shared[0]);
    const bool far_from_first = norm2(w) > T2;
    if (shared_count == 1) return far_from_first;
    const F3 e = sub(shared[1], shared[0]);
    const double e2 = norm2(e);
    const double along = dot(w, e);
    return far_from_first && norm2(sub(x, shared[1])) > T2 &&
           (along < kParameterLow * e2 || along > kParameterHigh * e2 || norm2(cross(w, e)) > e2 * T2);
}

}  // namespace

bool triangles_intersect(const Triangle& a, const Triangle& b) {
    const PairScale scale = pair_scale(a, b);
    for (int axis = 0; axis < 3; ++axis) {
        double a_min = axis_of(a[0], axis), a_max = a_min, b_min = axis_of(b[0], axis), b_max = b_min;
        for (int i = 1; i < 3; ++i) {
            a_min = std::min<double>(a_min, axis_of(a[i], axis));
            a_max = std::max<double>(a_max, axis_of(a[i], axis));
            b_min = std::min<double>(b_min, axis_of(b[i], axis));
            b_max = std::max<double>(b_max, axis_of(b[i], axis));
        }
        if (b_min - scale.T > a_max || a_min - scale.T > b_max) return false;
    }
    const PlaneRelation plane = plane_relation(a, b, scale.T);
    if (plane.coplanar) {
        const Projection projection(plane.normal);
        return coplanar_triangles_meet(project(projection, a), project(projection, b), scale);
    }
    double where = 0;
    for (int i = 0; i < 3; ++i) {
        if (edge_hits_triangle(a[i], a[(i + 1) % 3], b, scale.D, where)) return true;
        if (edge_hits_triangle(b[i], b[(i + 1) % 3], a, scale.D, where)) return true;
    }
    return false;
}

bool triangle_intersection_exceeds_shared_simplex(const Triangle& a_in, const Triangle& b_in,
                                                  const std::array<F3, 2>& shared_in, uint64_t shared_count) {
    // Relative to a corner of a, so that float differences stay small.
    const F3 origin = a_in[0];
    const Triangle a = translated(a_in, origin);
    const Triangle b = translated(b_in, origin);
    const std::array<F3, 2> shared = {sub(shared_in[0], origin), sub(shared_in[1], origin)};
    if (shared_count == 0) return triangles_intersect(a, b);

    // Triangles sharing a vertex always touch: no box rejection.
    const PairScale scale = pair_scale(a, b);
    const PlaneRelation plane = plane_relation(a, b, scale.T);
    if (!plane.coplanar) {
        for (int i = 0; i < 3; ++i) {
            for (int side = 0; side < 2; ++side) {
                const Triangle& edges = side == 0 ? a : b;
                const F3& p = edges[i];
                const F3& q = edges[(i + 1) % 3];
                double where = 0;
                if (!edge_hits_triangle(p, q, side == 0 ? b : a, scale.D, where)) continue;
                const F3 d = sub(q, p);
                const F3 x = {float(double(p.x) + where * double(d.x)), float(double(p.y) + where * double(d.y)),
                              float(double(p.z) + where * double(d.z))};
                if (off_shared_simplex(x, shared, shared_count, scale.T)) return true;
            }
        }
        return false;
    }

    const Projection projection(plane.normal);
    const Triangle2 a2 = project(projection, a);
    const Triangle2 b2 = project(projection, b);
    const P2 v0 = projection(shared[0]);
    const P2 v1 = projection(shared[1]);
    const auto is_shared = [&](const P2& c) {
        const auto close_to = [&](const P2& v) { return std::fabs(c.u - v.u) <= scale.T && std::fabs(c.v - v.v) <= scale.T; };
        return close_to(v0) || (shared_count == 2 && close_to(v1));
    };
    std::array<bool, 3> a_shared{}, b_shared{};
    for (int k = 0; k < 3; ++k) {
        a_shared[k] = is_shared(a2[k]);
        b_shared[k] = is_shared(b2[k]);
    }
    for (int k = 0; k < 3; ++k) {
        if (!a_shared[k] && inside_triangle(a2[k], b2, scale.S)) return true;
        if (!b_shared[k] && inside_triangle(b2[k], a2, scale.S)) return true;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const EdgeContact c = edge_contact(a2[i], a2[i1], b2[j], b2[j1], scale.S, scale.T);
            if (c.crossing || (c.q0_touches && !b_shared[j]) || (c.q1_touches && !b_shared[j1]) ||
                (c.p0_touches && !a_shared[i]) || (c.p1_touches && !a_shared[i1])) {
                return true;
            }
        }
    }
    return false;
}

uint64_t interval_overlap_count(const std::vector<TriangleBounds>& bounds, uint64_t axis, double tolerance) {
    const std::size_t n = bounds.size();
    std::vector<std::pair<double, uint64_t>> lowers;  // (lower end, triangle index)
    std::vector<double> uppers;
    lowers.reserve(n);
    uppers.reserve(n);
    for (const TriangleBounds& b : bounds) {
        lowers.emplace_back(b.bounds_min[axis], b.triangle_index);
        uppers.push_back(b.bounds_max[axis]);
    }
    std::sort(lowers.begin(), lowers.end());
    std::sort(uppers.begin(), uppers.end());
    // Intervals that start after interval k end after it starts, so the upper
    // ends below lower(k) - tolerance all belong to intervals before k: k - l
    // of those are still open.
    uint64_t count = 0;
    std::size_t l = 0;
    for (std::size_t k = 0; k < n; ++k) {
        while (l < n && lowers[k].first - tolerance > uppers[l]) ++l;
        if (l < k) add_to_boundary_counter(count, k - l, "broad-phase estimate");
    }
    return count;
}

}  // namespace tarn::backend::turbid_sampling_debug_detail
