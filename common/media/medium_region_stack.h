#pragma once
// Replays boundary crossings along a ray through a bounded stack of open
// media regions. A crossing toggles its region: it leaves the region when the
// region is open and enters it otherwise, whatever the ray's direction.

#include <cstdint>
#include <vector>

namespace tarn::medium {

inline constexpr int32_t kMaxOpenMediumRegions = 8;

struct MediumRegionCrossing {
    int32_t tag = 0;  // carried with an open region, never reported
    int32_t region = 0;
    float distance = 0.0f;  // along the ray
};

enum MediumRegionAction : int32_t { kMediumRegionEnter = 0, kMediumRegionLeave = 1, kMediumRegionOverflow = 2 };

// enter: slot pushed at, depth after, the crossing's distance;
// leave: slot removed from, depth after, the distance the region was entered at;
// overflow (stack full, crossing ignored): slot -1, depth 8, distance 0.
struct MediumRegionTransition {
    int32_t action = kMediumRegionEnter;
    int32_t slot = 0;
    int32_t depth = 0;
    float distance = 0.0f;
};

// One transition per crossing, in order; the stack starts empty.
std::vector<MediumRegionTransition> medium_region_stack_transitions(const std::vector<MediumRegionCrossing>& crossings);

}  // namespace tarn::medium
