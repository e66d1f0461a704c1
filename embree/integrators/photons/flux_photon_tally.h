#pragma once
// What a flux photon tallies (photon_trace.h): where its power arrives
// (downwelling) and leaves (upwelling) on the map, and in turbid runs the
// power absorbed per cell, element and medium, by the terrain and escaping.

#include <cstdint>
#include <vector>

#include "common/geometry/ray.h"
#include "common/sampling/pcg32.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/transport_events.h"
#include "embree/integrators/photons/flux_tallies.h"
#include "embree/integrators/photons/forward_brf_view.h"
#include "embree/integrators/photons/forward_photon_source.h"

namespace tarn::embree {

class FluxPhotonTally {
public:
    FluxPhotonTally(const FluxRun& run, FluxTallies& tallies) noexcept : run_(run), t_(tallies) {}

    std::vector<double>& incident() noexcept { return t_.incident; }
    void begin(const ForwardPhoton&, const transport::ActiveTurbidMedia*) noexcept {}
    PhotonMediaView observe(const transport::TransportEvent&, transport::ActiveTurbidMedia&, const float3&) noexcept {
        return {};
    }
    void enter(const transport::TransportEvent&, const transport::ActiveTurbidMedia&) noexcept {}
    void rewrapped(const transport::ActiveTurbidMedia&) noexcept {}
    bool surface(ForwardPhoton& photon, RNG& rng, const backend::RayHit& hit, const PhotonMediaView*, float3& origin,
                 float3& direction, int32_t& depth);
    bool leaf(ForwardPhoton& photon, RNG& rng, const transport::TransportEvent& event, const PhotonMediaView&,
              float3& origin, float3& direction, int32_t& depth);
    void escape(const ForwardPhoton& photon, const float3& direction, int32_t depth) noexcept;

private:
    const FluxRun& run_;
    FluxTallies& t_;
    FluxPath path_;
};

}  // namespace tarn::embree
