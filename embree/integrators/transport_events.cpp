#include "embree/integrators/transport_events.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/geometry/vector_math.h"
#include "common/sampling/periodic_tiling.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

bool init_active_turbid_media(const EmbreeSceneManager& scene, const float3& origin, const float3& direction,
                              ActiveTurbidMedia& out, ActiveTurbidMedia* observation) {
    const ActiveTurbidMedia found = media_containing_origin(scene, origin, direction, 0.0f);
    if (observation != nullptr) {
        for (int32_t k = 0; k < found.count; ++k) {
            if (observation->contains_instance(found.instance_ids[k])) continue;
            if (!observation->toggle(found.medium_ids[k], found.instance_ids[k])) return false;
        }
    }
    out = found;
    return true;
}

TransportEvent next_transport_event(const EmbreeSceneManager& scene, const float3& origin, const float3& direction,
                                    const ActiveTurbidMedia& active, int32_t wraps, RNG& rng) noexcept {
    using Kind = TransportEventKind;
    TransportEvent event;
    event.hit = scene.trace_ray(origin, direction, 1e-4f, 1e30f, false);
    const RepetitionSettings& tile = scene.repetition();
    const TileExit exit = periodic_tile_exit(origin, direction, tile.scene_x_size, tile.scene_y_size);
    event.tile_distance = exit.t;
    event.tile_axis = exit.axis;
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

    if (active.count > 0) {
        const float u1 = rng.next_float();
        if (active.count <= kMaxActiveTurbidMedia) {
            const auto& media = scene.optical_turbid_media();
            float sigma[kMaxActiveTurbidMedia] = {};
            float total = 0.0f;
            for (int32_t k = 0; k < active.count; ++k) {
                const int32_t id = active.medium_ids[k];
                if (id >= 0 && static_cast<std::size_t>(id) < media.size())
                    sigma[k] = medium_extinction(media[static_cast<std::size_t>(id)], direction.z);
                total += sigma[k];
            }
            if (total > 0.0f) {
                const float s = -std::log(std::max(1.0f - u1, 1e-7f)) / total;
                const float d = event.distance;
                if (std::isfinite(s) && s >= 0.0f && std::isfinite(d) && d >= 0.0f && s < d) {
                    float x = std::min(std::max(rng.next_float(), 0.0f), 0.99999994f) * total;
                    // A medium without extinction cannot collide, so only the
                    // others are candidates (picked in proportion to their share).
                    int32_t chosen = -1;
                    for (int32_t k = 0; k < active.count; ++k) {
                        if (sigma[k] <= 0.0f) continue;
                        chosen = k;
                        x -= sigma[k];
                        if (x <= 0.0f) break;
                    }
                    event.kind = Kind::collision;
                    event.medium = active.medium_ids[chosen];
                    event.boundary_key = active.instance_ids[chosen];
                    event.distance = s;
                    event.position = origin + s * direction;
                    return event;
                }
            }
        }
    }

    if (event.kind == Kind::tile_exit) {
        event.position = origin + event.distance * direction;
    } else if (event.kind != Kind::escape) {
        event.position = event.hit.position;
    }
    return event;
}

}  // namespace tarn::embree
