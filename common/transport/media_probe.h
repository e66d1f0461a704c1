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
#include "common/sampling/ray_offset.h"
#include "common/scene/table_entry.h"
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

namespace detail {

// True when a medium boundary hit on instance `key` comes before step
// `steps` of the probe from `origin`: the probe's first steps traced again,
// for a probe that remembers fewer instances than it meets.
template <class Closest>
TARN_HOST_DEVICE TARN_DEVICE_INLINE bool probe_met_before(const TurbidSceneTables& tables, const float3& origin,
                                                            const float3& direction, const Closest& closest,
                                                            int steps, int32_t key) {
    float3 point = origin;
    for (int step = 0; step < steps; ++step) {
        const backend::RayHit hit = closest(point, step == 0 ? kRayTMin : kOffsetRayTMin);
        if (!hit.hit) return false;
        point = offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, direction);
        if (hit.instance_id == key && tables.medium_of_material(hit.material_id) >= 0) return true;
    }
    return false;
}

}  // namespace detail

// `closest(point, t_min)` traces from `point` along the probe direction and
// gives the hit: from the origin past kRayTMin, then from just past each hit
// (ray_offset.h). Like the boundary query the probe holds at most
// kMaxBoundaryInstances distinct medium instances and refuses more;
// ordinary surfaces and repeated crossings do not count against that
// budget, and the step cap only guards against a probe that cannot advance.
// The probe remembers the first `kRemembered` instances it meets; past them
// it traces its first steps again to tell whether an instance was met (the
// same answer, for less stack where that is scarce).
template <int kRemembered = kMaxBoundaryInstances, class Closest>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE uint32_t probe_media_containing(const TurbidSceneTables& tables,
                                                                      const float3& origin, const float3& direction,
                                                                      const Closest& closest, ActiveTurbidMedia& out) {
    static_assert(kRemembered > 0 && kRemembered <= kMaxBoundaryInstances, "remembered instances");
    constexpr int kMaxSteps = 1 << 16;
    int32_t visited[kRemembered];
    int32_t visited_count = 0;  // distinct medium instances met, remembered or not
    float3 point = origin;
    for (int step = 0; step < kMaxSteps; ++step) {
        const backend::RayHit hit = closest(point, step == 0 ? kRayTMin : kOffsetRayTMin);
        if (!hit.hit) return 0;
        point = offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, direction);
        const int32_t medium = tables.medium_of_material(hit.material_id);
        if (medium < 0) continue;
        const int32_t remembered = visited_count < kRemembered ? visited_count : kRemembered;
        bool seen = false;
        for (int32_t k = 0; k < remembered && !seen; ++k) seen = visited[k] == hit.instance_id;
        if (!seen && visited_count > kRemembered)
            seen = detail::probe_met_before(tables, origin, direction, closest, step, hit.instance_id);
        if (seen) continue;
        // The same limit the boundary query has: refusing beats a silently wrong set.
        if (visited_count == kMaxBoundaryInstances) return backend::kBoundaryQueryCapacityExceeded;
        if (visited_count < kRemembered) visited[visited_count] = hit.instance_id;
        ++visited_count;
        if (!table_has_entry(medium, tables.media_count))
            return transport_error_code(TransportError::material_medium_missing);
        const int32_t orientation = tables.media[medium].orientation;
        const bool leaves = hit.is_back_face ? orientation == 1 : orientation == -1;
        if (leaves) {
            if (const uint32_t code = append_containing_medium(out, medium, hit.instance_id)) return code;
        }
    }
    return backend::kBoundaryQueryCapacityExceeded;
}

}  // namespace tarn::transport
