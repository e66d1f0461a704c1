#pragma once
// The inside/outside decision of closed_boundary_contains at a cost that
// grows with log(triangles). The exact rule sums every triangle's float solid
// angle and compares the sum with a threshold; mathematically the sum is
// 4 pi times the winding number. Here a bounding hierarchy over the boundary
// bounds, for the point at hand, how far the float sum can stray from that
// (rounding of each term from the point's distance to its triangles, the
// coarse atan2's error, the summation) and counts the winding number by the
// crossings of one axis ray. Where the bound cannot rule out a flipped
// decision (the point near the surface, or a ray grazing an edge), the exact
// rule is evaluated, so the decision is always the exact rule's.

#include <cstdint>
#include <vector>

#include "common/turbid/sampling/turbid_sampling_geometry.h"

namespace tarn::turbid::sampling_detail {

class ClosedBoundaryHierarchy {
public:
    ClosedBoundaryHierarchy() = default;
    // Over `corners`, three per triangle, as closed_boundary_contains reads
    // them. The queries take the same corners again (they are not kept, so
    // the hierarchy may move with their owner).
    ClosedBoundaryHierarchy(const TurbidSamplingFloat4* corners, uint64_t triangle_count, int orientation);

    uint64_t triangle_count() const { return triangle_count_; }

    // closed_boundary_contains(p, corners, triangle_count, orientation).
    bool contains(const TurbidSamplingFloat3& p, const TurbidSamplingFloat4* corners) const;

    // Whether contains(p) settles p without the exact sum (tests, benchmarks).
    bool settled_without_exact_sum(const TurbidSamplingFloat3& p, const TurbidSamplingFloat4* corners) const;

    struct Node {
        double lo[3], hi[3];
        double largest_area;  // of its triangles
        double smallest_area;
        double largest_edge;
        double area_sum;
        uint32_t first;  // leaf: first position in `order_`; inner: left child (right is first + 1)
        uint32_t count;  // triangles (0: inner)
        uint32_t triangles;  // below it
    };

private:
    enum class Outcome { inside, outside, exact };
    Outcome settle(const TurbidSamplingFloat3& p, const TurbidSamplingFloat4* corners) const;
    // Whether the exact rule's float sum at p provably lies on the same side
    // of its threshold as 4 pi times the winding number.
    bool error_bound_allows(const double p[3], const TurbidSamplingFloat4* corners) const;
    // The winding number by axis-ray crossings; false where a crossing is
    // too close to call.
    bool winding_number(const double p[3], const TurbidSamplingFloat4* corners, int& winding) const;

    uint64_t triangle_count_ = 0;
    int orientation_ = 1;
    std::vector<Node> nodes_;
    std::vector<uint32_t> order_;  // triangle indices, leaves' ranges
    std::vector<uint32_t> ill_shaped_;  // triangles whose face test must always run
    double per_triangle_budget_ = 0;  // error a far cluster may add per triangle
};

}  // namespace tarn::turbid::sampling_detail
