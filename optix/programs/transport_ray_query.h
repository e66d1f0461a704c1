#pragma once
// The turbid walk's ray query over optixTrace, for every program family that
// walks turbid media: the CPU's boundary filter as "__anyhit__medium_boundary"
// (a medium boundary at a skipping ray's start is passed over, so coincident
// medium walls are crossed as on the CPU), the media around a point (probed
// along medium boundaries alone, which no surface hides) and the launch's
// stop word.

#include <cstdint>

#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/sampling/crossing_look_back.h"
#include "common/sampling/skip_start.h"
#include "common/sampling/surface_departure.h"
#include "common/sampling/walk_stop.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/media_probe.h"
#include "common/transport/turbid_scene_tables.h"
#include "optix/programs/device_api.h"
#include "optix/programs/optix_ray_query.h"

namespace tarn::optix::programs {

// Medium instances the device's media probe keeps in its frame; a probe
// meeting more traces its first steps again rather than hold the whole
// list on the continuation stack.
inline constexpr int kProbeRememberedInstances = 16;

// A hit's leaf index from the forward driver's per-instance first leaf
// (`leaf_offsets` null: as the scene record gives it), whether or not the
// scene carries its primitive tables.
TARN_HOST_DEVICE inline void set_leaf_index(backend::RayHit& hit, const std::int32_t* leaf_offsets) {
    if (hit.hit && leaf_offsets != nullptr && hit.instance_id >= 0)
        hit.global_primitive_id = leaf_offsets[hit.instance_id] + hit.primitive_id;
}

// The turbid walk's query: closest hits, past the boundaries at the start
// when asked, and the media containing a point.
struct DeviceTransportQuery {
    OptixRayQuery rays;
    const transport::TurbidSceneTables* tables = nullptr;
    const std::int32_t* leaf_offsets = nullptr;  // forward runs with per-leaf tallies
    WalkStop stop;                               // the launch's (launch_walk_stop)

    TARN_HOST_DEVICE backend::RayHit trace(const float3& origin, const float3& direction, float t_min, bool skip,
                                           bool on_boundary = false) const {
        return trace_by(origin, direction, t_min, skip, on_boundary,
                        [](const auto& closest, float t, float) { return closest(t); });
    }
    // The same for a ray leaving a surface: past each hit it skips (surface_departure.h).
    TARN_HOST_DEVICE backend::RayHit trace_leaving(const float3& origin, const float3& direction, float t_min,
                                                   bool skip, const SurfaceDeparture& from, float travelled,
                                                   bool own_tile, bool on_boundary = false) const {
        return trace_by(origin, direction, t_min, skip, on_boundary, [&](const auto& closest, float t, float e) {
            return closest_not_skipped(closest, from, direction, t, travelled - e, own_tile);
        });
    }
    // The hit pick(closest, t_min, e) takes of the query's closest(t) from the
    // origin, which a skipping ray moves back by its look-back e, as the CPU's
    // does; its distance is then from the origin.
    template <class Pick>
    TARN_HOST_DEVICE backend::RayHit trace_by(const float3& origin, const float3& direction, float t_min, bool skip,
                                              bool on_boundary, const Pick& pick) const {
        const float e = skip ? crossing_look_back(origin, tables->look_back_floor()) : 0.0f;
        const SkipStart start = skip_start(origin, direction, e);
        const float3 moved = start.start;
        const auto closest = [&](float t) {
            return skip ? rays.closest_past_boundaries(moved, direction, t, kRayTMax, origin, start, on_boundary)
                        : rays.closest(moved, direction, t, kRayTMax);
        };
        backend::RayHit hit = pick(closest, t_min, e);
        if (!hit.hit) {
            hit.t = kRayTMax;
            return hit;
        }
        hit.t = fmaxf(hit.t - e, 0.0f);
        set_leaf_index(hit, leaf_offsets);
        return hit;
    }
    TARN_HOST_DEVICE uint32_t media_containing(const float3& origin, const float3& direction, float t_near,
                                               transport::ActiveTurbidMedia& out) const {
        out = transport::ActiveTurbidMedia{};
        return transport::probe_media_containing<kProbeRememberedInstances>(
            *tables, origin, t_near,
            [&](float t_min) { return rays.closest_boundary(origin, direction, t_min, kRayTMax); }, out);
    }
    TARN_HOST_DEVICE const WalkStop& walk_stop() const noexcept { return stop; }
};

}  // namespace tarn::optix::programs
