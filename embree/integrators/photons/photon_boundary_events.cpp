#include "embree/integrators/photons/photon_boundary_events.h"

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

bool pass_photon_boundary(EmbreeTurbidWalk& walk, const transport::TransportEvent& event, int32_t& crossings,
                          bool& moved_back) {
    moved_back = false;
    if (event.kind == transport::TransportEventKind::tile_exit) {
        return walk.wrap(TileExit{event.tile_distance, event.tile_axis});
    }
    if (++crossings > kMaxBoundaryCrossings) return false;
    // A ninth medium cannot be held: refuse rather than lose the photon's
    // power from every tally, as for a ninth medium around a start point.
    if (!walk.cross(event.medium, event.boundary_key, event.position)) {
        walk.fault = backend::kActiveRegionCapacityExceeded;
        return false;
    }
    moved_back = walk.move_back_into_tile();
    return walk.fault == 0;
}

}  // namespace tarn::embree
