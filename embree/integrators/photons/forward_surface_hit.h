#pragma once
// What a forward photon does at a surface: deposits its absorbed power (grid,
// leaf or terrain), sends its reflection toward the BRF directions, and is
// scattered by the surface's registered model. Shared by the surface and the
// turbid photon tracers.

#include "common/geometry/ray.h"
#include "common/sampling/pcg32.h"
#include "embree/integrators/photons/forward_brf_view.h"
#include "embree/integrators/photons/forward_photon_source.h"
#include "embree/integrators/photons/forward_tallies.h"
#include "common/transport/photon_scattering.h"

namespace tarn::embree {

// Scatters the photon at `hit`; returns false when it ends there (with the
// photon's fault set when a way out toward a BRF direction could not be
// followed). On success `origin` and `direction` hold the next ray and `depth`
// has grown by one.
// `media` (turbid runs only, else null): the media around the photon; grid
// absorption then also goes to grid_direct or grid_diffuse by the photon's
// source, and reflections toward the BRF directions pass through the media.
bool forward_surface_hit(const ForwardRun& run, ForwardTallies& tallies, ForwardPhoton& photon, RNG& rng,
                         const backend::RayHit& hit, float3& origin, float3& direction, int32_t& depth,
                         const PhotonMediaView* media);

}  // namespace tarn::embree
