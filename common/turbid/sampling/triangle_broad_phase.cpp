/*
 * Counts overlapping triangle intervals on x, y and z to find the axis that leaves the sweep the
 * fewest pairs.
 */
#include "common/turbid/sampling/triangle_broad_phase.h"

namespace tarn::backend::turbid_sampling_debug_detail {

uint64_t choose_sweep_axis(const std::vector<TriangleBounds>& bounds, double epsilon) {
    uint64_t best_axis = 0;
    uint64_t best_count = interval_overlap_count(bounds, 0, epsilon);
    for (uint64_t axis = 1; axis < 3; ++axis) {
        const uint64_t count = interval_overlap_count(bounds, axis, epsilon);
        // Strict, so counts 5, 3, 3 give axis 1.
        if (count < best_count) best_axis = axis, best_count = count;
    }
    return best_axis;
}

}  // namespace tarn::backend::turbid_sampling_debug_detail
