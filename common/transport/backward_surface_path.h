#pragma once
// The path of one backward sample in a scene without optical turbid media,
// from its primary ray: closest hits through periodic tiles, emission and
// the sun's direct light at each surface, the next direction, and the
// environment once the path escapes. The same body runs on the CPU and in
// the device programs; what differs is the scene view (materials, sources,
// tallies) and the query (how rays are traced).
//
// View: max_depth(), periodic_crossings(), tile_width(), tile_height(),
// scene_min_z(), scene_max_z(), walk_stop(), optical(),
// begin(start, record), set_first_hit_footprint(start, hit),
// vertex(hit, direction), add_emission(hit, vertex, order, record),
// sun_light(hit, vertex, sun), sun_from_primary(primary, vertex),
// add_sun(vertex, sun, order, record), scatter(hit, vertex, depth, rng,
// record, ray), add_environment(direction, primary, order, record),
// finish(start, record).
// Query: closest(view, origin, direction, t_min), sun_blocked(view, sun,
// record), sun_blocked_beyond(view, sun, record).

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/periodic_tiling.h"
#include "common/sampling/ray_offset.h"
#include "common/sampling/tile_rule.h"
#include "common/sampling/walk_stop.h"

namespace tarn::transport {

// What a caller has already traced of a sample: the hit of its primary ray
// and, when known (0 or 1), whether the scene itself blocks the sun from it,
// with the sun's cosine there.
template <class Hit>
struct PrimaryTrace {
    const Hit* hit = nullptr;
    int sun_blocked = -1;
    float cos_sun = 0.0f;
};

template <class View, class Query, class Start, class Hit, class Record>
TARN_HOST_DEVICE void trace_backward_surface_path(const View& view, const Query& query, Start& start,
                                                  const PrimaryTrace<Hit>& traced, Record& rec) {
    view.begin(start, rec);
    auto& rng = start.rng;
    auto& ray = start.ray;
    const int32_t crossings = view.periodic_crossings();
    const float tile_w = view.tile_width(), tile_h = view.tile_height();
    const bool tiled = scene_is_tiled(crossings, tile_w, tile_h);

    int32_t depth = 0, hits = 0, crossed = 0;
    float t_min = kRayTMin;  // from the sensor or a tile wall; off a surface kOffsetRayTMin
    while (depth < view.max_depth()) {
        const bool primary = depth == 0 && crossed == 0;
        Hit hit = primary && traced.hit != nullptr ? *traced.hit : query.closest(view, ray.o, ray.d, t_min);
        const int known_sun_blocked = primary && traced.hit != nullptr ? traced.sun_blocked : -1;
        ++rec.closest_rays;
        if (!hit.hit) {
            // Past the scene's heights every further tile is empty: the ray
            // escapes at once, and a wrap that restarts it there escapes it
            // without the query, which could meet nothing.
            if (tiled && tile_walk_goes_on(crossed, crossings, ray.o, ray.d, view.scene_min_z(), view.scene_max_z()) &&
                wrap_through_tile(ray.o, ray.d, tile_w, tile_h)) {
                if (view.walk_stop().ends_walk(++crossed)) break;
                if (!leaves_scene_heights(ray.o, ray.d, view.scene_min_z(), view.scene_max_z())) {
                    t_min = kRayTMin;
                    continue;
                }
            }
            view.add_environment(ray.d, depth == 0, hits, rec);
            break;
        }
        if (hits == 0) view.set_first_hit_footprint(start, hit);
        ++hits;
        const auto vertex = view.vertex(hit, ray.d);
        view.add_emission(hit, vertex, hits, rec);
        typename View::SunLight sun;
        bool lit;
        if (known_sun_blocked < 0) {
            lit = view.optical() && view.sun_light(hit, vertex, sun);
        } else {
            sun = view.sun_from_primary(traced, vertex);
            lit = true;
        }
        if (lit) {
            bool blocked;
            if (known_sun_blocked < 0) {
                blocked = query.sun_blocked(view, sun, rec);
            } else {
                ++rec.shadow_rays;  // the caller's query
                blocked = known_sun_blocked != 0 || (tiled && query.sun_blocked_beyond(view, sun, rec));
            }
            if (!blocked) view.add_sun(vertex, sun, hits, rec);
        }
        if (!view.scatter(hit, vertex, depth, rng, rec, ray)) break;
        t_min = kOffsetRayTMin;
        start.differentials.valid = false;
        ++depth;
    }
    view.finish(start, rec);
}

}  // namespace tarn::transport
