#pragma once
// The events of a photon's path through turbid media that neither scatter
// nor tally: leaving the periodic tile (re-entering from the opposite side)
// and crossing a medium boundary. Shared by the forward and flux tracers.

#include <cstdint>

#include "embree/integrators/transport_events.h"

namespace tarn::embree {

// Moves the photon past a tile_exit or medium_boundary `event` and updates
// the media around it. False when the photon ends there: a 129th boundary
// crossing, a ninth medium entered, or media that cannot be found again
// after a wrap. Throws backend::TransportFailure as media_containing_origin
// does.
bool pass_photon_boundary(const EmbreeSceneManager& scene, const TransportEvent& event, float3& origin,
                          const float3& direction, ActiveTurbidMedia& active, int32_t& wraps, int32_t& crossings);

// In a periodic scene, a point that the 2e-4 step after an event pushed past a
// tile wall is moved back by one tile: the tile-exit rule ignores walls behind
// a ray, so such a photon would otherwise wander off the tile and its later
// absorption would be lost.
void keep_photon_in_tile(const EmbreeSceneManager& scene, float3& point) noexcept;

}  // namespace tarn::embree
