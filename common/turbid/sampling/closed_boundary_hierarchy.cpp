#include "common/turbid/sampling/closed_boundary_hierarchy.h"

#include <algorithm>
#include <cmath>

#include "common/turbid/sampling/closed_boundary_point_test.h"

namespace tarn::turbid::sampling_detail {
namespace {

// The error analysis of one float solid angle term (triangle_solid_angle) at
// a point p, corners a, b, c relative to p:
//  - the float offsets round relative to themselves, and the atan2 arguments
//    N (triple product) and D carry errors |dN| + |dD| <= kRounding u la lb lc,
//    about half of kRounding spent (u = 2^-24);
//  - N^2 + D^2 = 2 (la lb + a.b)(lb lc + b.c)(lc la + c.a), each factor at
//    least twice the squared distance to that edge: radius >= 4 hab hbc hca;
//  - while the perturbation stays within a quarter of that radius and off
//    atan2's branch cut (the term's magnitude, at most area / d^2, below
//    kLargestTerm, or N keeping its sign), the angle moves by at most 1.05
//    times their ratio;
//  - the coarse atan2 adds at most 2e-6 rad, the doubling nothing.
constexpr double kUnit = 0x1p-24;
constexpr double kRounding = 128;
constexpr double kLargestTerm = 5.6;  // < 2 (pi - asin(1/4))
constexpr double kTermFloor = 5e-6;   // 2 x (coarse atan2 + final rounding)
// The exact rule's sum is compared with 6, and 4 pi w lies at 0 or at least
// 4 pi - 6 from it: the decision is settled while the whole bound stays below.
constexpr double kSettledBound = 5;
constexpr double kTwoPiD = 6.283185307179586;
// The exact rule's float terms stay finite while the product of the corner
// distances (which bounds the triple product and the denominator's four
// products) stays below this; beyond it they overflow and only the exact
// rule itself tells what it decides.
constexpr double kFloatProductLimit = 1e37;
// Edges beyond this square to more than 1e36, and the face test's normal and
// barycentric products may overflow to a verdict for any point in the plane.
constexpr double kFaceTestEdgeLimit = 1e9;
constexpr int kLeafSize = 4;
constexpr int kStackSize = 128;

struct Point {
    double x, y, z;
};

Point corner(const TurbidSamplingFloat4* corners, uint64_t index) {
    const TurbidSamplingFloat4& c = corners[index];
    return {c.x, c.y, c.z};
}
Point minus(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point cross(const Point& a, const Point& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The distance from p to triangle (a, b, c), by its closest point.
double triangle_distance(const Point& p, const Point& a, const Point& b, const Point& c) {
    const Point ab = minus(b, a), ac = minus(c, a), ap = minus(p, a);
    const auto distance_to = [&](const Point& q) {
        const Point d = minus(p, q);
        return std::sqrt(dot(d, d));
    };
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return distance_to(a);
    const Point bp = minus(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return distance_to(b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        return distance_to({a.x + v * ab.x, a.y + v * ab.y, a.z + v * ab.z});
    }
    const Point cp = minus(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return distance_to(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        return distance_to({a.x + w * ac.x, a.y + w * ac.y, a.z + w * ac.z});
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return distance_to({b.x + w * (c.x - b.x), b.y + w * (c.y - b.y), b.z + w * (c.z - b.z)});
    }
    const double denom = 1 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    return distance_to({a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w});
}

double segment_distance(const Point& p, const Point& a, const Point& b) {
    const Point ab = minus(b, a), ap = minus(p, a);
    const double length2 = dot(ab, ab);
    const double t = length2 > 0 ? std::clamp(dot(ap, ab) / length2, 0.0, 1.0) : 0.0;
    const Point d = minus(ap, {t * ab.x, t * ab.y, t * ab.z});
    return std::sqrt(dot(d, d));
}

// Below this distance the face test of a well-shaped triangle (corner sine at
// w0 >= 0.01) may fire: 1e-6 off its plane in float, with the normal's and
// the barycentrics' rounding (relative to the corners' offsets from p, as
// float differences round), widened tenfold.
double face_test_reach(double longest_edge) { return 1e-5 + 2e-2 * longest_edge; }

// One term's (or a cluster's terms') error bound, given its distance d, the
// product of the corner distances (at most) `corners`, the product of the
// edge distances (at least) `edges`, the largest and smallest area and the
// longest edge; false when the analysis does not hold.
bool term_bounded(double d, double corners, double edges, double largest_area, double smallest_area, double edge,
                  double& error) {
    if (!(d > face_test_reach(edge))) return false;
    if (!(corners < kFloatProductLimit)) return false;
    const double perturbation = kRounding * kUnit * corners, radius = 4 * edges;
    if (!(4 * perturbation <= radius)) return false;
    // Off the branch cut: the term stays small, or N keeps its sign
    // (|N| = 2 area x distance to the plane).
    if (largest_area > kLargestTerm * d * d && !(perturbation < 2 * smallest_area * d)) return false;
    error = kTermFloor + 2 * 1.05 * perturbation / radius;
    return true;
}

}  // namespace

ClosedBoundaryHierarchy::ClosedBoundaryHierarchy(const TurbidSamplingFloat4* corners, uint64_t triangle_count,
                                                 int orientation)
    : triangle_count_(triangle_count), orientation_(orientation) {
    if (triangle_count == 0) return;
    if (triangle_count > UINT32_MAX / 4) {  // beyond its 32-bit numbering: left unbuilt, the linear test answers
        triangle_count_ = 0;
        return;
    }
    struct Triangle {
        double lo[3], hi[3], centre[3];
        double area, edge;
    };
    std::vector<Triangle> triangles(triangle_count);
    for (uint64_t t = 0; t < triangle_count; ++t) {
        const Point a = corner(corners, 3 * t), b = corner(corners, 3 * t + 1), c = corner(corners, 3 * t + 2);
        Triangle& tri = triangles[t];
        const double xs[3][3] = {{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}};
        for (int k = 0; k < 3; ++k) {
            tri.lo[k] = std::min({xs[k][0], xs[k][1], xs[k][2]});
            tri.hi[k] = std::max({xs[k][0], xs[k][1], xs[k][2]});
            tri.centre[k] = (xs[k][0] + xs[k][1] + xs[k][2]) / 3;
        }
        const Point e1 = minus(b, a), e2 = minus(c, a), e3 = minus(c, b);
        const Point n = cross(e1, e2);
        const double nn = dot(n, n);
        tri.area = 0.5 * std::sqrt(nn);
        tri.edge = std::sqrt(std::max({dot(e1, e1), dot(e2, e2), dot(e3, e3)}));
        // The float face test's normal and barycentrics are only as good as
        // the corner angle at w0; below a sine of 0.01, or where its products
        // may overflow, it is run every time.
        if (!(nn >= 1e-4 * dot(e1, e1) * dot(e2, e2)) || !(tri.edge <= kFaceTestEdgeLimit)) {
            ill_shaped_.push_back(uint32_t(t));
        }
    }
    order_.resize(triangle_count);
    for (uint64_t t = 0; t < triangle_count; ++t) order_[t] = uint32_t(t);
    per_triangle_budget_ = 3.0 / double(triangle_count);

    // Median splits on the centres' longest axis: depth log2(triangles / 4).
    nodes_.reserve(2 * (triangle_count / kLeafSize + 1));
    nodes_.push_back({});
    struct Task {
        uint32_t node, begin, end;
    };
    std::vector<Task> tasks = {{0, 0, uint32_t(triangle_count)}};
    while (!tasks.empty()) {
        const Task task = tasks.back();
        tasks.pop_back();
        Node node{};
        node.smallest_area = HUGE_VAL;
        double centre_lo[3], centre_hi[3];
        for (int k = 0; k < 3; ++k) {
            node.lo[k] = centre_lo[k] = HUGE_VAL;
            node.hi[k] = centre_hi[k] = -HUGE_VAL;
        }
        for (uint32_t i = task.begin; i < task.end; ++i) {
            const Triangle& tri = triangles[order_[i]];
            for (int k = 0; k < 3; ++k) {
                node.lo[k] = std::min(node.lo[k], tri.lo[k]);
                node.hi[k] = std::max(node.hi[k], tri.hi[k]);
                centre_lo[k] = std::min(centre_lo[k], tri.centre[k]);
                centre_hi[k] = std::max(centre_hi[k], tri.centre[k]);
            }
            node.largest_area = std::max(node.largest_area, tri.area);
            node.smallest_area = std::min(node.smallest_area, tri.area);
            node.largest_edge = std::max(node.largest_edge, tri.edge);
            node.area_sum += tri.area;
        }
        node.triangles = task.end - task.begin;
        if (node.triangles <= uint32_t(kLeafSize)) {
            node.first = task.begin;
            node.count = node.triangles;
            nodes_[task.node] = node;
            continue;
        }
        int axis = 0;
        for (int k = 1; k < 3; ++k) {
            if (centre_hi[k] - centre_lo[k] > centre_hi[axis] - centre_lo[axis]) axis = k;
        }
        const uint32_t middle = task.begin + (task.end - task.begin) / 2;
        std::nth_element(order_.begin() + task.begin, order_.begin() + middle, order_.begin() + task.end,
                         [&](uint32_t x, uint32_t y) {
                             const double cx = triangles[x].centre[axis], cy = triangles[y].centre[axis];
                             return cx != cy ? cx < cy : x < y;
                         });
        node.first = uint32_t(nodes_.size());
        node.count = 0;
        nodes_[task.node] = node;
        nodes_.push_back({});
        nodes_.push_back({});
        tasks.push_back({node.first, task.begin, middle});
        tasks.push_back({node.first + 1, middle, task.end});
    }
}

bool ClosedBoundaryHierarchy::error_bound_allows(const double p[3], const TurbidSamplingFloat4* corners) const {
    const Point point{p[0], p[1], p[2]};
    double error = 0, magnitude = 0;  // of the terms' errors, and of the terms
    uint32_t stack[kStackSize];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        double gap2 = 0, reach2 = 0;
        for (int k = 0; k < 3; ++k) {
            const double below = node.lo[k] - p[k], above = p[k] - node.hi[k];
            const double gap = std::max({below, above, 0.0});
            const double reach = std::max(std::fabs(below), std::fabs(above));
            gap2 += gap * gap;
            reach2 += reach * reach;
        }
        if (gap2 > 0) {
            const double d = std::sqrt(gap2), r = std::sqrt(reach2);
            double term_error = 0;
            if (term_bounded(d, r * r * r, d * d * d, node.largest_area, node.smallest_area, node.largest_edge,
                             term_error) &&
                term_error <= per_triangle_budget_) {
                error += node.triangles * term_error;
                magnitude += std::min(node.triangles * kTwoPiD, node.area_sum / gap2);
                continue;
            }
        }
        if (node.count == 0) {
            stack[top++] = node.first;
            stack[top++] = node.first + 1;
            continue;
        }
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            const uint64_t t = order_[i];
            const Point a = corner(corners, 3 * t), b = corner(corners, 3 * t + 1), c = corner(corners, 3 * t + 2);
            const double d = triangle_distance(point, a, b, c);
            const Point pa = minus(a, point), pb = minus(b, point), pc = minus(c, point);
            const double corner_product = std::sqrt(dot(pa, pa) * dot(pb, pb) * dot(pc, pc));
            const double edge_product =
                segment_distance(point, a, b) * segment_distance(point, b, c) * segment_distance(point, c, a);
            const Point e1 = minus(b, a), e2 = minus(c, a), e3 = minus(c, b);
            const Point n = cross(e1, e2);
            const double area = 0.5 * std::sqrt(dot(n, n));
            const double edge = std::sqrt(std::max({dot(e1, e1), dot(e2, e2), dot(e3, e3)}));
            double term_error = 0;
            if (!term_bounded(d, corner_product, edge_product, area, area, edge, term_error)) return false;
            error += term_error;
            magnitude += std::min(kTwoPiD, area / (d * d));
        }
        if (error > kSettledBound) return false;
    }
    // Each float addition rounds by at most u times the running sum.
    const double summation = double(triangle_count_) * kUnit * (magnitude + error);
    return error + summation <= kSettledBound;
}

bool ClosedBoundaryHierarchy::winding_number(const double p[3], const TurbidSamplingFloat4* corners, int& winding) const {
    // Signed crossings of the ray from p along +x: +1 where the triangle's
    // normal has a positive x component. Edge functions in the (y, z) plane
    // in double; a ray within rounding reach of an edge leaves it undecided.
    winding = 0;
    uint32_t stack[kStackSize];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        if (node.hi[0] < p[0] || node.lo[1] > p[1] || node.hi[1] < p[1] || node.lo[2] > p[2] || node.hi[2] < p[2]) {
            continue;
        }
        if (node.count == 0) {
            stack[top++] = node.first;
            stack[top++] = node.first + 1;
            continue;
        }
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            const uint64_t t = order_[i];
            const Point origin{p[0], p[1], p[2]};
            const Point a = minus(corner(corners, 3 * t), origin), b = minus(corner(corners, 3 * t + 1), origin),
                        c = minus(corner(corners, 3 * t + 2), origin);
            const auto edge = [](const Point& u, const Point& v, int& sign) {
                const double e = u.y * v.z - u.z * v.y;
                const double scale = (std::fabs(u.y) + std::fabs(u.z)) * (std::fabs(v.y) + std::fabs(v.z));
                sign = e > 1e-12 * scale ? 1 : e < -1e-12 * scale ? -1 : 0;
                return e;
            };
            int sab, sbc, sca;
            const double eab = edge(a, b, sab), ebc = edge(b, c, sbc), eca = edge(c, a, sca);
            const bool positive = sab > 0 || sbc > 0 || sca > 0, negative = sab < 0 || sbc < 0 || sca < 0;
            if (positive && negative) continue;  // the ray passes outside the triangle
            if (sab == 0 || sbc == 0 || sca == 0) return false;
            const double area = eab + ebc + eca;
            const double hit = (ebc * a.x + eca * b.x + eab * c.x) / area;
            const double scale = std::fabs(a.x) + std::fabs(b.x) + std::fabs(c.x);
            if (std::fabs(hit) <= 1e-9 * scale) return false;
            if (hit > 0) winding += area > 0 ? 1 : -1;
        }
    }
    return true;
}

ClosedBoundaryHierarchy::Outcome ClosedBoundaryHierarchy::settle(const TurbidSamplingFloat3& p,
                                                                 const TurbidSamplingFloat4* corners) const {
    if (triangle_count_ == 0) return Outcome::outside;
    for (const uint32_t t : ill_shaped_) {
        const TurbidSamplingFloat4 &w0 = corners[3 * t], &w1 = corners[3 * t + 1], &w2 = corners[3 * t + 2];
        if (on_triangle_face(p, {w0.x, w0.y, w0.z}, {w1.x, w1.y, w1.z}, {w2.x, w2.y, w2.z})) return Outcome::inside;
    }
    const double point[3] = {p.x, p.y, p.z};
    int winding = 0;
    if (!error_bound_allows(point, corners) || !winding_number(point, corners, winding)) return Outcome::exact;
    return orientation_ * winding >= 1 ? Outcome::inside : Outcome::outside;
}

bool ClosedBoundaryHierarchy::contains(const TurbidSamplingFloat3& p, const TurbidSamplingFloat4* corners) const {
    const Outcome outcome = settle(p, corners);
    if (outcome == Outcome::exact) return closed_boundary_contains(p, corners, triangle_count_, orientation_);
    return outcome == Outcome::inside;
}

bool ClosedBoundaryHierarchy::settled_without_exact_sum(const TurbidSamplingFloat3& p,
                                                        const TurbidSamplingFloat4* corners) const {
    return settle(p, corners) != Outcome::exact;
}

}  // namespace tarn::turbid::sampling_detail
