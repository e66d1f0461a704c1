#pragma once
// The share of a forward photon's reflection toward a BRF direction that
// leaves the top of the scene. Without turbid media it is an occlusion test.
// With them it is the transmittance through the media on the way out (medium
// boundaries are crossed, surfaces block), and a sun photon that has not yet
// scattered shares the leaf gaps it came in through (the hotspot), exactly as
// the backward sun estimate shares those of the camera ray: forward and
// backward BRF then agree.

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/geometry/vector_types.h"
#include "common/transport/active_turbid_media.h"
#include "embree/integrators/photons/forward_tallies.h"

namespace tarn::embree {

// The media around a photon of a turbid run.
struct PhotonMediaView {
    const transport::ActiveTurbidMedia* active = nullptr;
    // A sun photon before its first scattering: the media it came through,
    // with the length inside each; null afterwards and for sky photons.
    const transport::ActiveTurbidMedia* first_flight = nullptr;
    float3 toward_source{0.0f, 0.0f, 1.0f};  // back along the photon's way in
};

class BrfView {
public:
    // From `origin` along the unit direction `d`; `media` null in runs
    // without turbid media.
    BrfView(const ForwardRun& run, const PhotonMediaView* media, const float3& origin, const float3& d);

    bool blocked() const noexcept { return blocked_; }
    // Transmittance of `band` (the same for every band unless the scene holds
    // a homogeneous medium, whose coefficients are spectral).
    float transmittance(int32_t band) const;
    // The fault word of a way out that could not be followed (blocked then, or
    // transmittance 0 for that band).
    uint32_t fault() const noexcept { return fault_; }

private:
    const ForwardRun* run_;
    const PhotonMediaView* media_;
    float3 origin_, d_;
    bool blocked_ = false;
    float shared_ = 1.0f;
    mutable uint32_t fault_ = 0;
};

// Adds the photon's weight sent toward BRF direction `j` to the brf tally, for
// every band: bsdf(band) * |cosine| * transmittance * weight * power.
template <class Bsdf>
void tally_brf_direction(const ForwardRun& run, ForwardTallies& tallies, const std::vector<double>& weights,
                         double power, int32_t j, float cosine, const BrfView& view, Bsdf&& bsdf) {
    for (int32_t k = 0; k < run.bands; ++k) {
        const float f = bsdf(k);
        double value = f * weights[static_cast<std::size_t>(k)] * std::fabs(cosine) * power;
        if (run.turbid) value *= view.transmittance(k);
        if (value > 0.0) tallies.brf[static_cast<std::size_t>(j) * run.bands + k] += value;
    }
}

}  // namespace tarn::embree
