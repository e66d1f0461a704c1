#pragma once
// The media containing a point, found by closest-hit probing along a ray:
// only the first crossing of each boundary instance decides, and the point
// lies in every medium that crossing leaves. For queries with no boundary
// filter (the CPU scene built without one, the device programs' closest-hit
// query). The probe walks until it leaves the scene, so that a medium
// boundary is never missed; like the boundary query it holds at most 128
// distinct medium instances and refuses more. Ordinary surfaces and repeated
// crossings do not count against that budget; the step cap only guards
// against a probe that cannot advance. Out of line on the device: its
// 128-entry list would otherwise take a frame at every walk that finds media.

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

inline constexpr int kMaxProbedBoundaryInstances = 128;

// Adds an entry for a medium the point lies in; 0 or the capacity failure.
TARN_HOST_DEVICE inline uint32_t append_containing_medium(ActiveTurbidMedia& media, int32_t medium_id,
                                                          int32_t instance_id) {
    if (media.contains_instance(instance_id)) return 0;
    if (media.count == kMaxActiveTurbidMedia) return backend::kActiveRegionCapacityExceeded;
    media.toggle(medium_id, instance_id);
    return 0;
}

// `closest(point, direction)` is the closest hit from `point` beyond kRayTMin.
template <class Closest>
TARN_DEVICE_NOINLINE TARN_HOST_DEVICE uint32_t media_containing_by_probe(const TurbidSceneTables& tables, const Closest& closest,
                                                   float3 origin, const float3& direction, ActiveTurbidMedia& out) {
    constexpr int kMaxSteps = 1 << 16;
    int32_t visited[kMaxProbedBoundaryInstances];
    int32_t visited_count = 0;
    float3 point = origin;
    for (int step = 0; step < kMaxSteps; ++step) {
        const backend::RayHit hit = closest(point, direction);
        if (!hit.hit) return 0;
        point = hit.position + kRayStep * direction;
        const int32_t medium = tables.medium_of_material(hit.material_id);
        if (medium < 0) continue;
        bool seen = false;
        for (int32_t k = 0; k < visited_count && !seen; ++k) seen = visited[k] == hit.instance_id;
        if (seen) continue;
        // The same limit the boundary query has: refusing beats a silently wrong set.
        if (visited_count == kMaxProbedBoundaryInstances) return backend::kBoundaryQueryCapacityExceeded;
        visited[visited_count++] = hit.instance_id;
        const OpticalTurbidMediumData* m = tables.medium(medium);
        if (m == nullptr) return transport_error_code(TransportError::material_medium_missing);
        const bool leaves = hit.is_back_face ? m->orientation == 1 : m->orientation == -1;
        if (leaves) {
            if (const uint32_t code = append_containing_medium(out, medium, hit.instance_id)) return code;
        }
    }
    return backend::kBoundaryQueryCapacityExceeded;
}

}  // namespace tarn::transport
