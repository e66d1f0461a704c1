/*
 * Replays crossings through a fixed array kept in order of entry, searching it for each crossing's
 * region to decide between entering, leaving and overflow.
 */
#include "common/media/medium_region_stack.h"

#include <array>

namespace tarn::medium {

std::vector<MediumRegionTransition> medium_region_stack_transitions(const std::vector<MediumRegionCrossing>& crossings) {
    std::array<MediumRegionCrossing, kMaxOpenMediumRegions> open{};
    int32_t depth = 0;
    std::vector<MediumRegionTransition> out;
    out.reserve(crossings.size());
    for (const MediumRegionCrossing& c : crossings) {
        int32_t found = -1;
        for (int32_t k = 0; k < depth; ++k) {
            if (open[k].region == c.region) {
                found = k;
                break;
            }
        }
        if (found >= 0) {
            // Read before the shift below overwrites this slot. With regions 5, 7, 9 open, leaving
            // 7 reports slot 1 and depth 2, and 5, 9 remain.
            const float entered_at = open[found].distance;
            // Later regions move down one place and keep their order.
            for (int32_t k = found; k + 1 < depth; ++k) open[k] = open[k + 1];
            --depth;
            out.push_back({kMediumRegionLeave, found, depth, entered_at});
        } else if (depth < kMaxOpenMediumRegions) {
            open[depth] = c;
            out.push_back({kMediumRegionEnter, depth, depth + 1, c.distance});
            ++depth;
        } else {
            // The refused region is not stored, so its next crossing is tried as an entry again.
            out.push_back({kMediumRegionOverflow, -1, kMaxOpenMediumRegions, 0.0f});
        }
    }
    return out;
}

}  // namespace tarn::medium
