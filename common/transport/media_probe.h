#pragma once
// The optical turbid media that contain a point, found by closest-hit
// probing along a ray: only the first crossing of each boundary instance
// decides, and the probe walks until it leaves the scene, so that no medium
// boundary is missed. On the CPU and in the device programs.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_math.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/transport_failure.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_scene_tables.h"

namespace tarn::transport {

// Distinct medium boundary instances one query may meet along a ray.
inline constexpr int kMaxBoundaryInstances = 128;

// Adds an entry for a medium the point lies in; 0 or the capacity failure.
TARN_HOST_DEVICE inline uint32_t append_containing_medium(ActiveTurbidMedia& media, int32_t medium_id,
                                                          int32_t instance_id) {
    if (media.contains_instance(instance_id)) return 0;
    if (media.count == kMaxActiveTurbidMedia) return backend::kActiveRegionCapacityExceeded;
    media.toggle(medium_id, instance_id);
    return 0;
}

// `closest(point)` traces from `point` along the probe direction and gives
// the hit. Like the boundary query the probe holds at most
// kMaxBoundaryInstances distinct medium instances and refuses more;
// ordinary surfaces and repeated crossings do not count against that
// budget, and the step cap only guards against a probe that cannot advance.
template <class Closest>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE uint32_t probe_media_containing(const TurbidSceneTables& tables,
                                                                      const float3& origin, const float3& direction,
                                                                      const Closest& closest, ActiveTurbidMedia& out) {
    constexpr int kMaxSteps = 1 << 16;
    int32_t visited[kMaxBoundaryInstances];
    int32_t visited_count = 0;
    float3 point = origin;
    for (int step = 0; step < kMaxSteps; ++step) {
        const backend::RayHit hit = closest(point);
        if (!hit.hit) return 0;
        point = hit.position + kRayStep * direction;
        const int32_t medium = tables.medium_of_material(hit.material_id);
        if (medium < 0) continue;
        bool seen = false;
        for (int32_t k = 0; k < visited_count && !seen; ++k) seen = visited[k] == hit.instance_id;
        if (seen) continue;
        // The same limit the boundary query has: refusing beats a silently wrong set.
        if (visited_count == kMaxBoundaryInstances) return backend::kBoundaryQueryCapacityExceeded;
        visited[visited_count++] = hit.instance_id;
        if (medium >= tables.media_count) return transport_error_code(TransportError::material_medium_missing);
        const int32_t orientation = tables.media[medium].orientation;
        const bool leaves = hit.is_back_face ? orientation == 1 : orientation == -1;
        if (leaves) {
            if (const uint32_t code = append_containing_medium(out, medium, hit.instance_id)) return code;
        }
    }
    return backend::kBoundaryQueryCapacityExceeded;
}

}  // namespace tarn::transport
