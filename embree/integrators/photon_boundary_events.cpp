/*
 * Takes a photon past a tile exit or a medium boundary without touching its weights; what changes
 * is its walk and the count of crossings.
 */
#include "embree/integrators/photon_boundary_events.h"

#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

bool pass_photon_boundary(EmbreeTurbidWalk& walk, const transport::TransportEvent& event, int32_t& crossings) {
    if (event.kind == transport::TransportEventKind::tile_exit) {
        if (!walk.wrap(TileExit{event.tile_distance, event.tile_axis})) raise_transport_fault(walk.fault);
        return true;
    }
    // Tile exits return above and do not use up this count, so it limits boundary crossings alone.
    if (++crossings > 128) return false;
    if (!walk.cross(event.medium, event.boundary_key, event.position)) return false;
    keep_photon_in_tile(*walk.query->scene, walk.origin);
    return true;
}

void keep_photon_in_tile(const EmbreeSceneManager& scene, float3& point) noexcept {
    const RepetitionSettings& tile = scene.repetition();
    // Written as negated comparisons, the size tests also turn away NaN.
    if (tile.num_repetitions <= 0 || !(tile.scene_x_size > 0.0f) || !(tile.scene_y_size > 0.0f)) return;
    // One shift at most: on a tile 10 wide, x = -0.0001 becomes 9.9999, while a point exactly on a
    // wall stays.
    if (point.x < 0.0f) point.x += tile.scene_x_size;
    else if (point.x > tile.scene_x_size) point.x -= tile.scene_x_size;
    if (point.y < 0.0f) point.y += tile.scene_y_size;
    else if (point.y > tile.scene_y_size) point.y -= tile.scene_y_size;
}

}  // namespace tarn::embree
