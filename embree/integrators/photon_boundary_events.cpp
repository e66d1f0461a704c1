#include "embree/integrators/photon_boundary_events.h"

#include "common/geometry/vector_math.h"
#include "common/sampling/periodic_tiling.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

bool pass_photon_boundary(const EmbreeSceneManager& scene, const TransportEvent& event, float3& origin,
                          const float3& direction, ActiveTurbidMedia& active, int32_t& wraps, int32_t& crossings) {
    if (event.kind == TransportEventKind::tile_exit) {
        const RepetitionSettings& tile = scene.repetition();
        wrap_periodic_position(origin, direction, event.tile_axis, event.tile_distance, tile.scene_x_size,
                               tile.scene_y_size);
        origin = origin + 0.0002f * direction;
        if (!init_active_turbid_media(scene, origin, direction, active, nullptr)) return false;
        ++wraps;
        return true;
    }
    if (++crossings > 128) return false;
    if (!active.toggle(event.medium, event.boundary_key)) return false;
    origin = event.position + 0.0002f * direction;
    keep_photon_in_tile(scene, origin);
    return true;
}

void keep_photon_in_tile(const EmbreeSceneManager& scene, float3& point) noexcept {
    const RepetitionSettings& tile = scene.repetition();
    if (tile.num_repetitions <= 0 || !(tile.scene_x_size > 0.0f) || !(tile.scene_y_size > 0.0f)) return;
    if (point.x < 0.0f) point.x += tile.scene_x_size;
    else if (point.x > tile.scene_x_size) point.x -= tile.scene_x_size;
    if (point.y < 0.0f) point.y += tile.scene_y_size;
    else if (point.y > tile.scene_y_size) point.y -= tile.scene_y_size;
}

}  // namespace tarn::embree
