#include "embree/integrators/backward/backward_turbid_sample.h"

#include <algorithm>
#include <cmath>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/transport/transport_failure.h"
#include "common/transport/turbid_walk.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_homogeneous_medium.h"
#include "embree/integrators/backward/backward_leaf_collision.h"
#include "embree/integrators/backward/backward_path_events.h"
#include "embree/integrators/backward/backward_sample_start.h"
#include "embree/integrators/backward/backward_turbid_path.h"

namespace tarn::embree {
namespace {

enum class SegmentMedia { none, absorbing, vegetation, scattering, unvalidated };

// Which regime the active media put the segment in. Vegetation and
// homogeneous media together are not validated: the render aborts.
SegmentMedia classify(const BackwardContext& c, const transport::ActiveTurbidMedia& a) {
    if (a.count == 0) return SegmentMedia::none;
    int32_t homogeneous = 0, absorbing = 0;
    for (int32_t k = 0; k < a.count; ++k) {
        const int32_t id = a.medium_ids[k];
        if (id < 0 || id >= c.media_count || c.media[id].medium_kind != kHomogeneousMediumKind) continue;
        ++homogeneous;
        if (c.media[id].maximum_scattering == 0.0f) ++absorbing;
    }
    if (homogeneous == 0) return SegmentMedia::vegetation;
    if (homogeneous != a.count) return SegmentMedia::unvalidated;
    return absorbing == a.count ? SegmentMedia::absorbing : SegmentMedia::scattering;
}

// A medium boundary crossed without scattering. False when the path ends;
// a ninth nested medium ends it with the active region fault.
bool cross_boundary(const BackwardContext& c, TurbidPath& path, const transport::Segment& s) {
    const OpticalTurbidMediumData* m = c.tables.medium(s.medium);
    if (m == nullptr) return path.ok(transport::transport_error_code(transport::TransportError::material_medium_missing));
    const bool homogeneous = m->medium_kind == kHomogeneousMediumKind;
    if (++path.crossings > kMaxBoundaryCrossings) {
        if (homogeneous) return path.ok(backend::kBoundaryTraversalLimitExceeded);
        return false;  // a vegetation-only path just ends
    }
    EmbreeTurbidWalk& w = path.walk;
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
uint32_t add_turbid_surface_sun(const BackwardContext& c, const TurbidPath& path, const backend::RayHit& hit,
                                const SurfaceVertex& vertex, product::OpticalSampleRecord& rec) {
    SurfaceSunLight sun;
    if (!surface_sun_light(c, hit, vertex, sun)) return 0;
    if (c.has_homogeneous) {
        uint32_t fault = 0;
        add_surface_sun(c, vertex, sun, path.order, [&](int32_t b) {
            const transport::TurbidVisibility v = turbid_sun_visibility(c, path, sun.origin, b, nullptr);
            if (fault == 0) fault = v.fault;
            return static_cast<double>(v.plain);
        }, rec);
        return fault;
    }
    const transport::ActiveTurbidMedia* observation = path.camera_observation();
    const transport::TurbidVisibility v = turbid_sun_visibility(c, path, sun.origin, -1, observation);
    if (v.blocked) return v.fault;
    const float t = observation != nullptr && observation->count > 0 ? v.hotspot : v.plain;
    if (!(t > 1e-8f)) return 0;
    add_surface_sun(c, vertex, sun, path.order, [t](int32_t) { return static_cast<double>(t); }, rec);
    return 0;
}

// A surface that is no medium boundary: emission, the sun, scattering.
bool surface_event(const BackwardContext& c, TurbidPath& path, BackwardDifferentials& differentials,
                   backend::RayHit& hit, RNG& rng, product::OpticalSampleRecord& rec) {
    set_first_hit_footprint(differentials, hit);
    differentials.valid = false;
    ++path.order;
    EmbreeTurbidWalk& w = path.walk;
    const SurfaceVertex vertex = make_surface_vertex(c, hit, w.direction);
    add_surface_emission(c, hit, vertex, path.order, rec);
    if (c.mode == EmissionMode::Optical && !path.ok(add_turbid_surface_sun(c, path, hit, vertex, rec))) return false;
    BackwardRay ray{w.origin, w.direction};
    if (!scatter_backward_at_surface(c, hit, vertex, path.events, rng, rec, ray)) return false;
    w.origin = ray.o;
    w.direction = ray.d;
    if (c.has_homogeneous) {
        if (!w.find_media()) return path.ok(w.fault);
        path.skip_near_boundaries = false;
    }
    ++path.events;
    return true;
}

// One segment of the path, from its origin to the next event, and that
// event. False when the path ends there.
bool trace_segment(const BackwardContext& c, TurbidPath& path, BackwardDifferentials& differentials, RNG& rng,
                   product::OpticalSampleRecord& rec) {
    using transport::SegmentEnd;
    EmbreeTurbidWalk& w = path.walk;
    if (c.has_homogeneous) w.start = {0.0f, path.skip_near_boundaries};
    const transport::Segment s = w.next();

    switch (classify(c, w.active)) {
        case SegmentMedia::unvalidated: return path.ok(backend::kOverlappingCollisionsNotValidated);
        case SegmentMedia::none: break;
        case SegmentMedia::absorbing: absorb_homogeneous_segment(c, path, s.length, rec); break;
        case SegmentMedia::vegetation: {
            const transport::ActiveTurbidMedia& a = w.active;
            const CombinedFreePath free = sample_combined_free_path(c.media, c.media_count, a.medium_ids, a.count,
                                                                    w.direction, rng.next_float(), 0.0f);
            if (free.sigma_total > 0.0f && free.distance < s.length) {
                differentials.valid = false;
                return backward_leaf_collision(c, path, free.distance, rng, rec);
            }
            break;
        }
        case SegmentMedia::scattering: {
            HomogeneousCoefficients h;
            const float d = sample_homogeneous_free_path(c, path, rng, rec, h);
            if (d < s.length) {
                differentials.valid = false;
                return backward_homogeneous_collision(c, path, d, h, rng, rec);
            }
            break;
        }
    }

    // No collision: the segment ends at a tile wall, a boundary, a surface or nowhere.
    if (path.on_camera_ray() && s.end != SegmentEnd::open) path.travel_on_camera_ray(s.length);
    switch (s.end) {
        case SegmentEnd::tile_exit:
            if (w.wrap(s.exit, path.camera_observation())) return true;
            if (w.fault != 0) return path.ok(w.fault);
            // The observation set has no room for the media behind the wall.
            path.observing = false;
            return w.find_media() || path.ok(w.fault);
        case SegmentEnd::open:
            add_backward_environment(c, w.direction, path.on_camera_ray(), path.order, rec);
            return false;
        case SegmentEnd::boundary: return cross_boundary(c, path, s);
        case SegmentEnd::surface: break;
    }
    backend::RayHit hit = s.hit;
    return surface_event(c, path, differentials, hit, rng, rec);
}

}  // namespace

uint32_t trace_backward_turbid_sample(const BackwardContext& c, int32_t x, int32_t y, int32_t pass,
                                      product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec) {
    BackwardSampleStart start;
    if (!start_backward_sample(c, x, y, pass, rec, start)) return 0;
    TurbidPath path;
    path.walk = EmbreeTurbidWalk(c.query, c.tables, transport::kBackwardWalk, start.ray.o, start.ray.d);
    if (!path.walk.find_media()) return path.walk.fault;
    path.observation = path.walk.active;
    while (path.events - path.homogeneous_scatters < c.max_depth) {
        ++rec.closest_rays;
        if (!trace_segment(c, path, start.differentials, start.rng, rec)) break;
    }
    if (path.fault != 0) return path.fault;  // the pixel's sums stay as they were
    rec.merge_into(buffers, static_cast<std::size_t>(start.pixel), c.request);
    return 0;
}

}  // namespace tarn::embree
