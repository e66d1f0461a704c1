/*
 * Finds what a path meets next in a scene with turbid media. The nearest surface or boundary is
 * first weighed against the wall of the periodic tile, which gives a candidate event and its
 * distance. If the path is inside media, a sampled free path shorter than that distance turns the
 * event into a collision. Callers fill the active set at the path's start, then pass it in with
 * the number of wraps made so far.
 */
#include "embree/integrators/transport_events.h"

#include <cmath>

#include "common/geometry/vector_math.h"
#include "common/sampling/periodic_tiling.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

bool init_active_turbid_media(const EmbreeSceneManager& scene, const float3& origin, const float3& direction,
                              ActiveTurbidMedia& out, ActiveTurbidMedia* observation) {
    // Kept in a local until the observation set has accepted it, so a refusal leaves the caller's
    // active set as it was.
    const ActiveTurbidMedia found = media_containing_origin(scene, origin, direction, 0.0f);
    if (observation != nullptr && !observe_media(*observation, found)) return false;
    out = found;
    return true;
}

TransportEvent next_transport_event(const EmbreeSceneManager& scene, const float3& origin, const float3& direction,
                                    const ActiveTurbidMedia& active, int32_t wraps, RNG& rng) {
    using Kind = TransportEventKind;
    TransportEvent event;
    // The lower limit of 1e-4 keeps the ray from hitting the surface it starts on.
    event.hit = scene.trace_ray(origin, direction, 1e-4f, 1e30f, false);
    const RepetitionSettings& tile = scene.repetition();
    const TileExit exit = periodic_tile_exit(origin, direction, tile.scene_x_size, tile.scene_y_size);
    event.tile_distance = exit.t;
    event.tile_axis = exit.axis;
    // Once the repetitions are used up the wall is ignored, and a ray that hits nothing escapes.
    const bool tiling = wraps < tile.num_repetitions && exit.axis >= 0;

    if (!event.hit.hit) {
        if (tiling) {
            event.kind = Kind::tile_exit;
            event.distance = exit.t;
        }
    } else if (tiling && event.hit.t > exit.t) {
        event.kind = Kind::tile_exit;
        event.distance = exit.t;
    } else {
        const int32_t medium = scene.medium_of_material(event.hit.material_id);
        // An opaque surface wins a near tie with the tile exit; a boundary
        // that close to the tile wall loses it, so the path wraps instead of
        // toggling a medium it is about to leave through the wall.
        if (medium >= 0 && tiling && !(event.hit.t + 0.0005f < exit.t)) {
            event.kind = Kind::tile_exit;
            event.distance = exit.t;
        } else {
            event.kind = medium >= 0 ? Kind::medium_boundary : Kind::surface;
            event.medium = medium;
            event.boundary_key = event.hit.instance_id;
            event.distance = event.hit.t;
        }
    }

    // The first uniform is consumed even if no collision follows, so the caller's generator moves
    // on by one inside media and not at all outside them.
    if (active.count > 0) {
        const float u1 = rng.next_float();
        // The selection draw is taken only when the path collides.
        RNG after_selection = rng;
        const float u2 = after_selection.next_float();
        const auto& media = scene.optical_turbid_media();
        const CombinedFreePath free = sample_combined_free_path(media.data(), static_cast<int32_t>(media.size()),
                                                                active.medium_ids, active.count, direction, u1, u2);
        const float s = free.distance, d = event.distance;
        // An escape keeps the default distance of 1e16, which is finite, so a ray that hits
        // nothing can still collide. A tie goes to the surface, boundary or wall.
        if (free.sigma_total > 0.0f && std::isfinite(s) && s >= 0.0f && std::isfinite(d) && d >= 0.0f && s < d) {
            // Commits the second draw; on the other outcomes the caller's generator stays just
            // after the first.
            rng = after_selection;
            event.kind = Kind::collision;
            event.medium = free.medium_id;
            event.boundary_key = active.instance_ids[free.selected_slot];
            event.distance = s;
            event.position = origin + s * direction;
            return event;
        }
    }

    // An escape has no end point, so its position keeps the default zero and must not be read as a
    // place in the scene.
    if (event.kind == Kind::tile_exit) {
        event.position = origin + event.distance * direction;
    } else if (event.kind != Kind::escape) {
        event.position = event.hit.position;
    }
    return event;
}

}  // namespace tarn::embree
