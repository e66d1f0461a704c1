#pragma once
// The rays of one backward render, recorded for benchmarks that replay them
// through raw Embree: every closest-hit and occlusion query with its interval
// in the order it was traced, and where each work item (a tile's pass)
// starts. The caller reserves the room; a render never grows the log, and a
// full log drops further rays and says so.

#include <cstddef>
#include <vector>

#include "common/geometry/vector_types.h"

namespace tarn::embree {

struct LoggedRay {
    float3 origin;
    float tnear;
    float3 direction;
    float tfar;
    bool shadow;  // an occlusion query, else a closest-hit query
};

struct RayLog {
    std::vector<LoggedRay> rays;           // capacity reserved by the caller
    std::vector<std::size_t> item_starts;  // per work item in the order taken, its first ray
    bool overflow = false;                 // rays were dropped for want of room

    void add(const float3& origin, const float3& direction, float tnear, float tfar, bool shadow) noexcept {
        if (rays.size() == rays.capacity()) {
            overflow = true;
            return;
        }
        rays.push_back({origin, tnear, direction, tfar, shadow});
    }
};

}  // namespace tarn::embree
