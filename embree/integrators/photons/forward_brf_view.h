#pragma once
// The share of a forward photon's reflection toward a BRF direction that
// leaves the top of the scene. Without turbid media it is an occlusion test.
// With them it is the transmittance through the media on the way out (medium
// boundaries are crossed, surfaces block), and a sun photon that has not yet
// scattered shares the leaf gaps it came in through (the hotspot), exactly as
// the backward sun estimate shares those of the camera ray: forward and
// backward BRF then agree.

#include <cstdint>
#include <optional>

#include "common/geometry/vector_types.h"
#include "common/transport/forward_photon_tally.h"
#include "common/transport/turbid_brf_way_out.h"
#include "embree/integrators/photons/forward_tallies.h"

namespace tarn::embree {

using transport::PhotonMediaView;

class BrfView {
public:
    // From `origin` along the unit direction `d`, the media counted from
    // `lead_in` behind it; `media` null in runs without turbid media.
    BrfView(const ForwardRun& run, const PhotonMediaView* media, const float3& origin, const float3& d,
            float lead_in);

    bool blocked() const noexcept { return media_ ? media_->blocked() : blocked_; }
    // Transmittance of `band` (the same for every band unless the scene holds
    // a homogeneous medium, whose coefficients are spectral).
    float transmittance(int32_t band) const {
        return media_ ? media_->transmittance(band) : blocked_ ? 0.0f : 1.0f;
    }
    // The fault word of a way out that could not be followed (blocked then, or
    // transmittance 0 for that band).
    uint32_t fault() const noexcept { return media_ ? media_->fault() : 0; }

private:
    std::optional<transport::TurbidBrfWayOut<EmbreeTransportQuery>> media_;
    bool blocked_ = false;
};

}  // namespace tarn::embree
