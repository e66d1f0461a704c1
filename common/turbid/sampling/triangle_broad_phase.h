#pragma once
// The broad phase of the boundary validation: a sweep along the axis on which
// the fewest triangle intervals overlap, handing on only the pairs whose
// boxes, widened by a tolerance, overlap on every axis. Typical meshes cost
// O(m log m) plus those pairs instead of m(m - 1)/2.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/turbid/sampling/triangle_intersection.h"
#include "common/turbid/sampling/turbid_boundary_counters.h"
#include "common/turbid/sampling/turbid_sampling_geometry.h"

namespace tarn::backend::turbid_sampling_debug_detail {

// The axis with the fewest overlapping intervals, the lower axis on ties.
uint64_t choose_sweep_axis(const std::vector<TriangleBounds>& bounds, double epsilon);

inline bool widened_boxes_overlap(const TriangleBounds& a, const TriangleBounds& b, double epsilon) {
    for (int axis = 0; axis < 3; ++axis) {
        if (a.bounds_min[axis] - epsilon > b.bounds_max[axis] || b.bounds_min[axis] - epsilon > a.bounds_max[axis]) {
            return false;
        }
    }
    return true;
}

// Calls visit(earlier, current) (positions in `bounds`) for every pair whose
// boxes widened by epsilon overlap. Fills the counters when `stats` is given.
template <class Visit>
void for_each_broad_phase_pair(const std::vector<TriangleBounds>& bounds, double epsilon,
                               TurbidBoundaryValidationStats* stats, Visit&& visit) {
    const uint64_t axis = choose_sweep_axis(bounds, epsilon);
    std::vector<uint64_t> order(bounds.size());
    for (uint64_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) {
        const TriangleBounds& x = bounds[a];
        const TriangleBounds& y = bounds[b];
        if (x.bounds_min[axis] != y.bounds_min[axis]) return x.bounds_min[axis] < y.bounds_min[axis];
        return x.triangle_index < y.triangle_index;
    });
    if (stats != nullptr) {
        const uint64_t m = bounds.size();
        stats->triangle_pairs = m < 2 ? 0 : (m % 2 == 0 ? (m / 2) * (m - 1) : m * ((m - 1) / 2));
        stats->broad_phase_operations = 0;
        stats->candidate_pairs = 0;
    }
    std::vector<uint64_t> active;
    for (const uint64_t c : order) {
        const TriangleBounds& current = bounds[c];
        const double start = current.bounds_min[axis] - epsilon;
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](uint64_t p) { return start > bounds[p].bounds_max[axis]; }),
                     active.end());
        for (const uint64_t p : active) {
            if (stats != nullptr) add_to_boundary_counter(stats->broad_phase_operations, 1, "broad-phase operation");
            if (!widened_boxes_overlap(current, bounds[p], epsilon)) continue;
            if (stats != nullptr) add_to_boundary_counter(stats->candidate_pairs, 1, "candidate-pair");
            visit(p, c);
        }
        active.push_back(c);
    }
}

}  // namespace tarn::backend::turbid_sampling_debug_detail
