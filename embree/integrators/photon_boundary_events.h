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

}  // namespace tarn::embree
