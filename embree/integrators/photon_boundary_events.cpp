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
    return true;
}

}  // namespace tarn::embree
