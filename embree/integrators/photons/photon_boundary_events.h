#pragma once
// The events of a photon's path through turbid media that neither scatter
// nor tally: leaving the periodic tile (re-entering from the opposite side)
// and crossing a medium boundary. Shared by the forward and flux tracers.

#include <cstdint>

#include "common/transport/transport_events.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

// Moves the photon's walk past a tile_exit or medium_boundary `event` and
// updates the media around it; a step past a boundary that lands across a
// tile wall moves back into the tile (`moved_back`), with the media found
// there. False when the photon ends there: a 129th boundary crossing, or
// with the walk's fault set, a ninth medium entered (the active region
// capacity) or media that cannot be found.
bool pass_photon_boundary(EmbreeTurbidWalk& walk, const transport::TransportEvent& event, int32_t& crossings,
                          bool& moved_back);


}  // namespace tarn::embree
