#pragma once
// The events of a photon's path through turbid media that neither scatter
// nor tally: leaving the periodic tile (re-entering from the opposite side)
// and crossing a medium boundary. Shared by the forward and flux tracers.

#include <cstdint>

#include "common/transport/transport_events.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

// Moves the photon's walk past a tile_exit or medium_boundary `event` and
// updates the media around it. False when the photon ends there: a 129th
// boundary crossing or a ninth medium entered. Raises a failed media look-up.
bool pass_photon_boundary(EmbreeTurbidWalk& walk, const transport::TransportEvent& event, int32_t& crossings);

// In a periodic scene, a point that the 2e-4 step after an event pushed past a
// tile wall is moved back by one tile: the tile-exit rule ignores walls behind
// a ray, so such a photon would otherwise wander off the tile and its later
// absorption would be lost.
void keep_photon_in_tile(const EmbreeSceneManager& scene, float3& point) noexcept;

}  // namespace tarn::embree
