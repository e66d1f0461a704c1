#pragma once
// The path of one backward sample in a scene with optical turbid media, on
// the CPU and in the device programs: it runs through surfaces, closed
// medium boundaries, vegetation and homogeneous media and periodic tiles.
// The context adds max_depth, has_homogeneous, tables, query (the walk's
// ray query) and first_hit_footprint(differentials, hit) to those of the
// leaf collisions.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/ray.h"
#include "common/illumination/scene_settings.h"
#include "common/media/optical_turbid_medium_data.h"
#include "common/media/turbid_medium_optics.h"
#include "common/sampling/medium_lead_in.h"
#include "common/sampling/pcg32.h"
#include "common/scene/table_entry.h"
#include "common/transport/backward_homogeneous_medium.h"
#include "common/transport/backward_leaf_collision.h"
#include "common/transport/backward_path_events.h"
#include "common/transport/backward_sample_start.h"
#include "common/transport/backward_turbid_path.h"
#include "common/transport/transport_failure.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_walk.h"

namespace tarn::transport {

namespace turbid_sample_detail {

enum class SegmentMedia { none, absorbing, vegetation, scattering, unvalidated };

// Which regime the active media put the segment in. Vegetation and
// homogeneous media together are not validated: the render aborts.
template <class Ctx>
TARN_HOST_DEVICE SegmentMedia classify(const Ctx& c, const ActiveTurbidMedia& a) {
    if (a.count == 0) return SegmentMedia::none;
    int32_t homogeneous = 0, absorbing = 0;
    for (int32_t k = 0; k < a.count; ++k) {
        const int32_t id = a.medium_ids[k];
        if (!table_has_entry(id, c.media_count) || c.media[id].medium_kind != kHomogeneousMediumKind) continue;
        ++homogeneous;
        if (c.media[id].maximum_scattering == 0.0f) ++absorbing;
    }
    if (homogeneous == 0) return SegmentMedia::vegetation;
    if (homogeneous != a.count) return SegmentMedia::unvalidated;
    return absorbing == a.count ? SegmentMedia::absorbing : SegmentMedia::scattering;
}

// A medium boundary crossed without scattering. False when the path ends;
// a ninth nested medium ends it with the active region fault.
template <class Ctx, class Query>
TARN_HOST_DEVICE bool cross_boundary(const Ctx& c, BackwardTurbidPath<Query>& path, const Segment& s) {
    const OpticalTurbidMediumData* m = c.tables.medium(s.medium);
    if (m == nullptr) return path.ok(transport_error_code(TransportError::material_medium_missing));
    const bool homogeneous = m->medium_kind == kHomogeneousMediumKind;
    if (++path.crossings > kMaxBoundaryCrossings) {
        if (homogeneous) return path.ok(backend::kBoundaryTraversalLimitExceeded);
        return false;  // a vegetation-only path just ends
    }
    TurbidWalk<Query>& w = path.walk;
    const int32_t key = s.hit.instance_id;
    if (path.camera_observation() != nullptr && !homogeneous && !w.active.contains_instance(key) &&
        !path.observation.contains_instance(key) && !path.observation.toggle(s.medium, key))
        path.observing = false;
    if (!c.has_homogeneous) return w.cross(s) || path.ok(backend::kActiveRegionCapacityExceeded);
    if (!w.reenter(s)) return path.ok(w.fault);
    path.skip_near_boundaries = true;
    return true;
}

// The sun's direct light at a surface, through the turbid media toward it.
// Returns the fault word of the sun path.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE TARN_DEVICE_INLINE uint32_t add_turbid_surface_sun(const Ctx& c, const BackwardTurbidPath<Query>& path,
                                                 const backend::RayHit& hit, const SurfaceVertex& vertex, Rec& rec) {
    SurfaceSunLight sun;
    if (!surface_sun_light(c, hit, vertex, sun)) return 0;
    const float3 origin = sun_ray_origin(c, hit);
    const float lead_in = medium_lead_in(hit.position, origin, hit.geometric_normal, c.sun);
    if (c.has_homogeneous) {
        uint32_t fault = 0;
        add_surface_sun(
            c, vertex, sun, path.order,
            [&](int32_t b) {
                const TurbidVisibility v = turbid_sun_visibility(c, path, origin, b, nullptr, lead_in);
                if (fault == 0) fault = v.fault;
                return static_cast<double>(v.plain);
            },
            rec);
        return fault;
    }
    const ActiveTurbidMedia* observation = path.camera_observation();
    const TurbidVisibility v = turbid_sun_visibility(c, path, origin, -1, observation, lead_in);
    if (v.blocked) return v.fault;
    const float t = observation != nullptr && observation->count > 0 ? v.hotspot : v.plain;
    if (!(t > 1e-8f)) return 0;
    add_surface_sun(
        c, vertex, sun, path.order, [t](int32_t) { return static_cast<double>(t); }, rec);
    return 0;
}

// A surface that is no medium boundary: emission, the sun, scattering.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE bool surface_event(const Ctx& c, BackwardTurbidPath<Query>& path,
                                                         BackwardDifferentials& differentials, backend::RayHit& hit,
                                                         RNG& rng, Rec& rec) {
    c.first_hit_footprint(differentials, hit);
    differentials.valid = false;
    ++path.order;
    TurbidWalk<Query>& w = path.walk;
    const SurfaceVertex vertex = make_surface_vertex(c, hit, w.direction);
    add_surface_emission(c, hit, vertex, path.order, rec);
    if (c.mode == EmissionMode::Optical && !path.ok(add_turbid_surface_sun(c, path, hit, vertex, rec))) return false;
    BackwardRay ray{w.origin, w.direction};
    if (!scatter_backward_at_surface(c, hit, vertex, path.events, rng, rec, ray)) return false;
    w.origin = ray.o;
    w.direction = ray.d;
    w.leave_surface(hit.position, hit.geometric_normal);
    if (c.has_homogeneous) {
        if (!w.find_media()) return path.ok(w.fault);
        path.skip_near_boundaries = false;
    }
    ++path.events;
    return true;
}

// One segment of the path, from its origin to the next event, and that
// event. False when the path ends there.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE bool trace_segment(const Ctx& c, BackwardTurbidPath<Query>& path, BackwardDifferentials& differentials,
                                    RNG& rng, Rec& rec) {
    TurbidWalk<Query>& w = path.walk;
    if (c.has_homogeneous) w.start = {0.0f, path.skip_near_boundaries};
    const Segment s = w.next();
    if (w.fault != 0) return path.ok(w.fault);

    switch (classify(c, w.active)) {
        case SegmentMedia::unvalidated:
            return path.ok(backend::kOverlappingCollisionsNotValidated);
        case SegmentMedia::none:
            break;
        case SegmentMedia::absorbing:
            absorb_homogeneous_segment(c, path, s.length + s.lead_in, rec);
            break;
        case SegmentMedia::vegetation: {
            const ActiveTurbidMedia& a = w.active;
            const CombinedFreePath free = sample_combined_free_path(c.media, c.media_count, a.medium_ids, a.count,
                                                                    w.direction, rng.next_float(), 0.0f);
            if (free.sigma_total > 0.0f && free.distance < s.length + s.lead_in) {
                differentials.valid = false;
                const float f = after_lead_in(free.distance, s);
                const bool at_end = collision_at_segment_end(w.origin, w.direction, f, s.length);
                return backward_leaf_collision(c, path, f, at_end, rng, rec);
            }
            break;
        }
        case SegmentMedia::scattering: {
            HomogeneousCoefficients h;
            const float d = sample_homogeneous_free_path(c, path, rng, rec, h);
            if (d < s.length + s.lead_in) {
                differentials.valid = false;
                const float f = after_lead_in(d, s);
                const bool at_end = collision_at_segment_end(w.origin, w.direction, f, s.length);
                return backward_homogeneous_collision(c, path, f, at_end, h, rng, rec);
            }
            break;
        }
    }

    // No collision: the segment ends at a tile wall, a boundary, a surface or nowhere.
    if (path.on_camera_ray() && s.end != SegmentEnd::open) path.travel_on_camera_ray(s.length);
    switch (s.end) {
        case SegmentEnd::tile_exit:
            // The ray goes on from the wall past the boundaries that lie on it.
            path.skip_near_boundaries = true;
            if (w.wrap(s.exit, path.camera_observation())) return true;
            if (w.stopped) return false;  // the call stops: the sample is dropped
            if (w.fault != 0) return path.ok(w.fault);
            // The observation set has no room for the media behind the wall.
            path.observing = false;
            return w.find_media(w.look_back()) || path.ok(w.fault);
        case SegmentEnd::open:
            add_backward_environment(c, w.direction, path.on_camera_ray(), path.order, rec);
            return false;
        case SegmentEnd::boundary:
            return cross_boundary(c, path, s);
        case SegmentEnd::surface:
            break;
    }
    backend::RayHit hit = s.hit;
    return surface_event(c, path, differentials, hit, rng, rec);
}

}  // namespace turbid_sample_detail

// The path of a begun sample (its record reset); returns 0, or the fault
// word (transport_fault.h) that ended it: the failure codes 1 and 2 from
// the media look-ups (2 also for a ninth nested medium entered at a
// boundary), 4 for the boundary traversal limit in homogeneous media, 8 for
// vegetation and homogeneous media active together, or an error of a medium
// outside the table or of a resident spectral source. The caller then keeps
// the pixel's sums as they were.
template <class Ctx, class Rec>
TARN_HOST_DEVICE uint32_t trace_backward_turbid_path(const Ctx& c, BackwardSampleStart& start, Rec& rec) {
    using Query = typename Ctx::Query;
    BackwardTurbidPath<Query> path;
    path.walk = TurbidWalk<Query>(c.query, c.tables, kBackwardWalk, start.ray.o, start.ray.d);
    if (!path.walk.find_media()) return path.walk.fault;
    path.observation = path.walk.active;
    while (path.events - path.homogeneous_scatters < c.max_depth) {
        ++rec.closest_rays;
        if (!turbid_sample_detail::trace_segment(c, path, start.differentials, start.rng, rec)) break;
    }
    return path.fault;
}

}  // namespace tarn::transport
