#pragma once
// The flux photon's tally on the processor (photon_trace.h): the shared
// body over one worker's own tallies, added in place.

#include "common/transport/flux_photon_tally.h"
#include "common/transport/forward_photon_tally.h"
#include "common/transport/photon_tally_buffer.h"
#include "embree/integrators/photons/flux_tallies.h"
#include "embree/integrators/photons/forward_photon_source.h"

namespace tarn::embree {

using FluxPhotonTallyBody =
    transport::FluxPhotonTally<FluxRun, transport::HostTallyBuffer, ForwardPhoton, transport::PhotonMediaView>;

class FluxPhotonTally : public FluxPhotonTallyBody {
public:
    FluxPhotonTally(const FluxRun& run, FluxTallies& tallies) noexcept : FluxPhotonTallyBody(run, tallies.buffers()) {}
};

}  // namespace tarn::embree
