#pragma once
// The forward photon's tally on the processor (photon_trace.h): the shared
// body over one worker's own tallies, added in place, with the ways out
// toward the BRF directions traced in the Embree scene.

#include "common/transport/forward_photon_tally.h"
#include "common/transport/photon_tally_buffer.h"
#include "embree/integrators/photons/forward_brf_view.h"
#include "embree/integrators/photons/forward_photon_source.h"
#include "embree/integrators/photons/forward_tallies.h"

namespace tarn::embree {

using ForwardPhotonTallyBody =
    transport::ForwardPhotonTally<ForwardRun, transport::HostTallyBuffer, ForwardPhoton, BrfView>;

class ForwardPhotonTally : public ForwardPhotonTallyBody {
public:
    ForwardPhotonTally(const ForwardRun& run, ForwardTallies& tallies) noexcept
        : ForwardPhotonTallyBody(run, tallies.buffers()) {}
};

}  // namespace tarn::embree
