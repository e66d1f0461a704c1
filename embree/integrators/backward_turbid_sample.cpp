/*
 * Follows one backward path per call and adds its light to one pixel. trace_backward_turbid_sample
 * sets up the path, then trace_segment advances it one ray at a time to a collision inside a
 * medium, a tile wall, a medium boundary, a surface or the environment. The active media travel
 * with the path, so a step that moves the origin must leave them matching the new point.
 * Contributions gather in the sample record and reach the buffers once, after the loop.
 */
#include "embree/integrators/backward_turbid_sample.h"

#include <algorithm>
#include <cmath>

#include "common/geometry/vector_math.h"
#include "common/sampling/periodic_tiling.h"
#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward_homogeneous_medium.h"
#include "embree/integrators/backward_leaf_collision.h"
#include "embree/integrators/backward_path_events.h"
#include "embree/integrators/backward_sample_start.h"
#include "embree/integrators/backward_turbid_path.h"
#include "embree/integrators/transport_events.h"

namespace tarn::embree {
namespace {

constexpr int32_t kMaxBoundaryCrossings = 128;

enum class SegmentMedia { none, absorbing, vegetation, scattering };

// Which regime the active media put the segment in. Vegetation and
// homogeneous media together are not validated and abort the render.
SegmentMedia classify(const BackwardContext& c, const ActiveTurbidMedia& a) {
    if (a.count == 0) return SegmentMedia::none;
    int32_t homogeneous = 0, absorbing = 0;
    for (int32_t k = 0; k < a.count; ++k) {
        const int32_t id = a.medium_ids[k];
        if (id < 0 || id >= c.media_count || c.media[id].medium_kind != kHomogeneousMediumKind) continue;
        ++homogeneous;
        if (c.media[id].maximum_scattering == 0.0f) ++absorbing;
    }
    if (homogeneous == 0) return SegmentMedia::vegetation;
    if (homogeneous != a.count) throw backend::TransportFailure(backend::kOverlappingCollisionsNotValidated);
    // One scattering medium makes the whole segment scattering: with two homogeneous media of
    // which one only absorbs, absorbing is 1 and count is 2.
    return absorbing == a.count ? SegmentMedia::absorbing : SegmentMedia::scattering;
}

// A medium boundary crossed without scattering. False when the path ends.
bool cross_boundary(const BackwardContext& c, TurbidPath& path, const backend::RayHit& hit, int32_t medium) {
    const OpticalTurbidMediumData& m = c.scene->optical_turbid_medium(medium);
    const bool homogeneous = m.medium_kind == kHomogeneousMediumKind;
    // Counted before the test, so 128 crossings pass and the 129th stops the path. Outside
    // homogeneous media it ends quietly and keeps what it has gathered.
    if (++path.crossings > kMaxBoundaryCrossings) {
        if (homogeneous) throw backend::TransportFailure(backend::kBoundaryTraversalLimitExceeded);
        return false;
    }
    const int32_t key = hit.instance_id;
    // Only the first entry into an instance is recorded. The two contains_instance tests keep
    // toggle away from media the ray is leaving or has already been in, so their recorded lengths
    // stay.
    if (path.on_camera_ray() && !homogeneous && !path.active.contains_instance(key) &&
        !path.observation.contains_instance(key) && !path.observation.toggle(medium, key))
        return false;
    if (!c.has_homogeneous) {
        if (!path.active.toggle(medium, key)) return false;
        path.ray.o = hit.position + 2e-4f * path.ray.d;
        return true;
    }
    // The origin stays exactly on the boundary here, so the media are looked up again from that
    // point and the next trace is told to skip boundaries close to it.
    path.ray.o = hit.position;
    path.active = media_containing_origin(*c.scene, path.ray.o, path.ray.d, 1e-4f);
    path.skip_near_boundaries = true;
    return true;
}

// The sun's direct light at a surface, through the turbid media toward it.
void add_turbid_surface_sun(const BackwardContext& c, const TurbidPath& path, const backend::RayHit& hit,
                            const SurfaceVertex& vertex, product::OpticalSampleRecord& rec) {
    SurfaceSunLight sun;
    if (!surface_sun_light(c, hit, vertex, sun)) return;
    if (c.has_homogeneous) {
        add_surface_sun(c, hit, vertex, sun, path.order, [&](int32_t b) {
            const TurbidVisibility v = turbid_sun_visibility(c, path, sun.origin, b, nullptr);
            return static_cast<double>(v.plain);
        }, rec);
        return;
    }
    // Non-null only before the first scattering event. One transmittance, asked for with band -1,
    // then serves all bands, unlike the per-band lookup above.
    const ActiveTurbidMedia* observation = path.camera_observation();
    const TurbidVisibility v = turbid_sun_visibility(c, path, sun.origin, -1, observation);
    if (v.blocked) return;
    const float t = observation != nullptr && observation->count > 0 ? v.hotspot : v.plain;
    if (!(t > 1e-8f)) return;
    add_surface_sun(c, hit, vertex, sun, path.order, [t](int32_t) { return static_cast<double>(t); }, rec);
}

// A surface that is no medium boundary: emission, the sun, scattering.
bool surface_event(const BackwardContext& c, TurbidPath& path, BackwardDifferentials& differentials,
                   backend::RayHit& hit, RNG& rng, product::OpticalSampleRecord& rec) {
    set_first_hit_footprint(differentials, hit);
    // Cleared after the footprint is set, because the scattered ray no longer follows the camera's
    // differentials.
    differentials.valid = false;
    ++path.order;
    const SurfaceVertex vertex = make_surface_vertex(c, hit, path.ray.d);
    add_surface_emission(c, hit, vertex, path.order, rec);
    // Must come before the scattering step: the visibility query reads path.ray.d as the incoming
    // direction, and the hotspot applies only while events is still 0.
    if (c.mode == EmissionMode::Optical) add_turbid_surface_sun(c, path, hit, vertex, rec);
    if (!scatter_backward_at_surface(c, hit, vertex, path.events, rng, rec, path.ray)) return false;
    // The scattered ray may leave on the other side of the surface, so the media are found again
    // for its new direction.
    if (c.has_homogeneous) {
        path.active = media_containing_origin(*c.scene, path.ray.o, path.ray.d, 0.0f);
        path.skip_near_boundaries = false;
    }
    ++path.events;
    return true;
}

// One segment of the path, from its origin to the next event, and that
// event. False when the path ends there.
bool trace_segment(const BackwardContext& c, TurbidPath& path, BackwardDifferentials& differentials, RNG& rng,
                   product::OpticalSampleRecord& rec) {
    const EmbreeSceneManager& scene = *c.scene;
    const RepetitionSettings& tile = c.repetition;
    BackwardRay& ray = path.ray;
    backend::RayHit hit = c.has_homogeneous ? scene.trace_ray(ray.o, ray.d, 0.0f, 1e30f, path.skip_near_boundaries)
                                            : scene.trace_ray(ray.o, ray.d, 1e-4f, 1e30f, false);
    const TileExit exit = periodic_tile_exit(ray.o, ray.d, tile.scene_x_size, tile.scene_y_size);
    const bool tiling = path.wraps < tile.num_repetitions && exit.axis >= 0;
    float segment = tiling ? exit.t : 1e16f;
    // With the wall at 5, a hit at 3 gives a segment of 3, while hits at 5.0002 or 7 give 5.
    // Without a hit the segment is 5, or 1e16 when no wall applies.
    if (hit.hit) segment = tiling && hit.t + 0.0005f >= exit.t ? std::min(hit.t, exit.t) : hit.t;

    switch (classify(c, path.active)) {
        case SegmentMedia::none: break;
        case SegmentMedia::absorbing: absorb_homogeneous_segment(c, path, segment, rec); break;
        case SegmentMedia::vegetation: {
            const ActiveTurbidMedia& a = path.active;
            const CombinedFreePath free =
                sample_combined_free_path(c.media, c.media_count, a.medium_ids, a.count, ray.d, rng.next_float(), 0.0f);
            if (free.sigma_total > 0.0f && free.distance < segment) {
                differentials.valid = false;
                return backward_leaf_collision(c, path, free.distance, rng, rec);
            }
            break;
        }
        case SegmentMedia::scattering: {
            HomogeneousCoefficients s;
            const float d = sample_homogeneous_free_path(c, path, rng, rec, s);
            if (d < segment) {
                differentials.valid = false;
                return backward_homogeneous_collision(c, path, d, s, rng, rec);
            }
            break;
        }
    }

    // No collision: the segment ends at a tile wall, a boundary, a surface or nowhere.
    const int32_t medium = hit.hit ? scene.medium_of_material(hit.material_id) : -1;
    // A ray past the scene's heights with no media around sees only the environment in every tile.
    const bool gone = !hit.hit && path.active.count == 0 &&
                      leaves_scene_heights(ray.o, ray.d, c.scene_min_z, c.scene_max_z);
    // Near a wall, boundaries and surfaces are treated differently. With the wall at 5, a boundary
    // at 4.9996 wraps, since the media are rebuilt after the wrap anyway, but a surface at 5.0004
    // is still handled as a hit and not lost to the next tile.
    const bool wrap = tiling && !gone &&
                      (!hit.hit || (medium >= 0 && hit.t + 0.0005f >= exit.t) || (medium < 0 && hit.t > exit.t + 0.0005f));
    // Done before the wrap or crossing below changes the active media, so the length goes to those
    // just travelled through. The condition keeps the 1e16 placeholder out of the lengths.
    if (path.on_camera_ray() && (hit.hit || tiling)) path.travel_on_camera_ray(segment);
    if (wrap) {
        wrap_periodic_position(ray.o, ray.d, exit.axis, exit.t, tile.scene_x_size, tile.scene_y_size);
        ray.o = ray.o + 2e-4f * ray.d;
        ActiveTurbidMedia* observation = path.on_camera_ray() ? &path.observation : nullptr;
        if (!init_active_turbid_media(scene, ray.o, ray.d, path.active, observation)) return false;
        ++path.wraps;
        return true;
    }
    if (!hit.hit) {
        add_backward_environment(c, ray.d, path.on_camera_ray(), path.order, rec);
        return false;
    }
    if (medium >= 0) return cross_boundary(c, path, hit, medium);
    return surface_event(c, path, differentials, hit, rng, rec);
}

}  // namespace

void trace_backward_turbid_sample(const BackwardContext& c, int32_t x, int32_t y, int32_t pass,
                                  product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec) {
    BackwardSampleStart start;
    if (!start_backward_sample(c, x, y, pass, rec, start)) return;
    TurbidPath path;
    path.ray = start.ray;
    path.active = media_containing_origin(*c.scene, path.ray.o, path.ray.d, 0.0f);
    path.observation = path.active;
    uint64_t rays = 0;
    // Homogeneous scatterings do not use up depth: with max_depth 3, 7 events of which 5 are
    // homogeneous count as 2, and the path goes on.
    while (path.events - path.homogeneous_scatters < c.max_depth) {
        ++rays;
        if (!trace_segment(c, path, start.differentials, start.rng, rec)) break;
    }
    rec.merge_into(buffers, static_cast<std::size_t>(start.pixel), c.request);
    // Relaxed order is enough for a plain sum that orders no other memory.
    if (c.traced_rays != nullptr) c.traced_rays->fetch_add(rays, std::memory_order_relaxed);
}

}  // namespace tarn::embree
