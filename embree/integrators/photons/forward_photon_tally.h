#pragma once
// What a forward photon tallies (photon_trace.h): absorbed power per grid
// cell and layer, leaf and medium, the reflection toward the BRF directions,
// the budget; and, for a sun photon before its first scattering, the media it
// came through, which its reflections share leaf gaps with (the hotspot).

#include <cstdint>
#include <vector>

#include "common/geometry/ray.h"
#include "common/sampling/pcg32.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/photon_tally_buffer.h"
#include "common/transport/transport_events.h"
#include "embree/integrators/photons/forward_brf_view.h"
#include "embree/integrators/photons/forward_photon_source.h"
#include "embree/integrators/photons/forward_tallies.h"

namespace tarn::embree {

// A sun photon before its first scattering is the forward twin of the
// backward camera ray: the vegetation it crosses, with the length inside each
// medium, is what its reflection toward a BRF direction shares leaf gaps with.
struct FirstFlight {
    bool on = false;
    transport::ActiveTurbidMedia seen;

    void travel(transport::ActiveTurbidMedia& active, float length) noexcept {
        if (on) transport::travel_observed(active, seen, length);
    }
    // A vegetation medium entered through its boundary. A ninth medium ends
    // the correlation, not the photon.
    void enter(const transport::TurbidSceneTables& tables, const transport::ActiveTurbidMedia& active,
               const transport::TransportEvent& event) noexcept;
    // The media found around the photon after a wrap.
    void wrapped(const transport::ActiveTurbidMedia& active) noexcept {
        if (on && !transport::observe_media(seen, active)) on = false;
    }
};

class ForwardPhotonTally {
public:
    ForwardPhotonTally(const ForwardRun& run, ForwardTallies& tallies) noexcept : run_(run), t_(tallies) {}

    transport::HostTallyBuffer incident() noexcept { return {t_.incident.data(), t_.incident.size()}; }
    void begin(const ForwardPhoton& photon, const transport::ActiveTurbidMedia* media) noexcept;
    PhotonMediaView observe(const transport::TransportEvent& event, transport::ActiveTurbidMedia& active,
                            const float3& direction) noexcept;
    void enter(const transport::TransportEvent& event, const transport::ActiveTurbidMedia& active) noexcept {
        flight_.enter(run_.tables, active, event);
    }
    void rewrapped(const transport::ActiveTurbidMedia& active) noexcept { flight_.wrapped(active); }
    bool surface(ForwardPhoton& photon, RNG& rng, const backend::RayHit& hit, const PhotonMediaView* media,
                 float3& origin, float3& direction, int32_t& depth);
    bool leaf(ForwardPhoton& photon, RNG& rng, const transport::TransportEvent& event, const PhotonMediaView& media,
              float3& origin, float3& direction, int32_t& depth);
    void escape(const ForwardPhoton& photon, const float3& direction, int32_t depth) noexcept;

private:
    const ForwardRun& run_;
    ForwardTallies& t_;
    FirstFlight flight_;
};

}  // namespace tarn::embree
