#pragma once
// The rays of one backward render, recorded for benchmarks that replay them
// through raw Embree: every closest-hit and occlusion query with its interval
// in the order it was traced, packets as packets, and where each work item (a
// tile's pass) starts. The caller reserves the room; a render never grows the
// log, and a full log drops further rays and says so.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/geometry/vector_types.h"

namespace tarn::embree {

struct LoggedRay {
    float3 origin;
    float tnear;
    float3 direction;
    float tfar;
    bool shadow;  // an occlusion query, else a closest-hit query
    // The ray's lane in a packet query, or -1 for a query of its own. A
    // packet's traced lanes follow each other; the first says how many there are.
    int8_t lane;
    uint8_t packet_lanes;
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
        rays.push_back({origin, tnear, direction, tfar, shadow, -1, 0});
    }

    // A packet query of the lanes k < count with active[k].
    void add_packet(const float3* origins, const float3* directions, bool same_direction, const bool* active,
                    int count, float tnear, float tfar, bool shadow) noexcept {
        int lanes = 0;
        for (int k = 0; k < count; ++k) lanes += active[k] ? 1 : 0;
        if (rays.capacity() - rays.size() < static_cast<std::size_t>(lanes)) {
            overflow = true;
            return;
        }
        const std::size_t first = rays.size();
        for (int k = 0; k < count; ++k)
            if (active[k])
                rays.push_back({origins[k], tnear, directions[same_direction ? 0 : k], tfar, shadow,
                                static_cast<int8_t>(k), 0});
        if (lanes > 0) rays[first].packet_lanes = static_cast<uint8_t>(lanes);
    }
};

}  // namespace tarn::embree
