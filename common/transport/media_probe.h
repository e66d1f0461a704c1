#pragma once
// The optical turbid media that contain a point, found by closest-hit
// probing along a ray: only the first crossing of each boundary instance
// decides, and the probe walks until it leaves the scene, so that no medium
// boundary is missed. On the CPU (a scene built without boundary filters) and
// in the device programs.

#include <cmath>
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

// Where a look-up of the media containing a point starts along its ray:
// `t_near` in a scene with a homogeneous medium (whose walks say where they
// start), else at least the scene's least look-back (crossing_look_back.h),
// within which a boundary ahead lies on the point. A fixed tenth of a
// millimetre passed over the boundary a walk leaving a surface next to a
// box of leaves met at once, and that walk took the box's inside for its
// outside (a twentieth of a 2 mm tile along each side of the box).
TARN_HOST_DEVICE inline float containing_media_near(const TurbidSceneTables& tables, float t_near) noexcept {
    const float least = tables.look_back_floor();
    return tables.has_homogeneous || t_near > least ? t_near : least;
}

// How far past a hit at distance t the probe looks next: a few floats of
// the coordinates there, so that a boundary just behind another is still met
// and the same hit is not met again.
TARN_HOST_DEVICE inline float probe_distance_past(float t, const float3& origin) noexcept {
    const float reach = fabsf(origin.x) + fabsf(origin.y) + fabsf(origin.z) + fabsf(t);
    return t + fmaxf(1e-6f * reach, 1e-30f);
}

namespace detail {

// True when a medium boundary hit on instance `key` comes before step
// `steps` of the probe: the probe's first steps traced again, for a probe
// that remembers fewer instances than it meets.
template <class Closest>
TARN_HOST_DEVICE TARN_DEVICE_INLINE bool probe_met_before(const TurbidSceneTables& tables, const float3& origin,
                                                            float t_near, const Closest& closest, int steps,
                                                            int32_t key) {
    float t_min = t_near;
    for (int step = 0; step < steps; ++step) {
        const backend::RayHit hit = closest(t_min);
        if (!hit.hit) return false;
        t_min = probe_distance_past(hit.t, origin);
        if (hit.instance_id == key && tables.medium_of_material(hit.material_id) >= 0) return true;
    }
    return false;
}

}  // namespace detail

// `closest(t_min)` traces the probe ray from `origin` along its direction
// from distance t_min on and gives its closest hit; a query that sees medium
// boundaries alone keeps surfaces from hiding one, and the probe passes over
// any it is given. The probe starts at containing_media_near(`t_near`) and
// goes on just past each hit along the same ray. Like the boundary query the
// probe holds at most kMaxBoundaryInstances distinct medium instances and
// refuses more; ordinary surfaces and repeated crossings do not count against
// that budget, and the step cap only guards against a probe that cannot
// advance. The probe remembers the first `kRemembered` instances it meets;
// past them it traces its first steps again to tell whether an instance was
// met (the same answer, for less stack where that is scarce).
template <int kRemembered = kMaxBoundaryInstances, class Closest>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE uint32_t probe_media_containing(const TurbidSceneTables& tables,
                                                                      const float3& origin, float t_near,
                                                                      const Closest& closest, ActiveTurbidMedia& out) {
    static_assert(kRemembered > 0 && kRemembered <= kMaxBoundaryInstances, "remembered instances");
    constexpr int kMaxSteps = 1 << 16;
    int32_t visited[kRemembered];
    int32_t visited_count = 0;  // distinct medium instances met, remembered or not
    const float start = containing_media_near(tables, t_near);
    float t_min = start;
    for (int step = 0; step < kMaxSteps; ++step) {
        const backend::RayHit hit = closest(t_min);
        if (!hit.hit) return 0;
        t_min = probe_distance_past(hit.t, origin);
        const int32_t medium = tables.medium_of_material(hit.material_id);
        if (medium < 0) continue;
        const int32_t remembered = visited_count < kRemembered ? visited_count : kRemembered;
        bool seen = false;
        for (int32_t k = 0; k < remembered && !seen; ++k) seen = visited[k] == hit.instance_id;
        if (!seen && visited_count > kRemembered)
            seen = detail::probe_met_before(tables, origin, start, closest, step, hit.instance_id);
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
