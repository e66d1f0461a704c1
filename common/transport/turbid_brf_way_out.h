#pragma once
// The way out of a forward photon's reflection toward a BRF direction
// through the turbid media around it: medium boundaries are crossed, surfaces
// block, and a sun photon that has not yet scattered shares the leaf gaps it
// came in through (the hotspot), as the backward sun estimate shares those of
// the camera ray. With a homogeneous medium the attenuation is spectral: one
// path per band, traced when the band's transmittance is asked for.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"
#include "common/transport/forward_photon_tally.h"
#include "common/transport/turbid_scene_tables.h"
#include "common/transport/turbid_sun_path.h"

namespace tarn::transport {

// A BRF direction (an xyz triple) as the unit vector its way out through the
// media follows; a zero triple stays as it is.
TARN_HOST_DEVICE inline float3 brf_unit_direction(const float* xyz) {
    const float3 d{xyz[0], xyz[1], xyz[2]};
    return dot(d, d) > 0.0f ? normalized(d) : d;
}

template <class Query>
class TurbidBrfWayOut {
public:
    TARN_HOST_DEVICE TurbidBrfWayOut(const Query& query, const TurbidSceneTables& tables, const PhotonMediaView& media,
                                     const float3& origin, const float3& d, float lead_in = 0.0f)
        : query_(&query), tables_(&tables), media_(&media), origin_(origin), d_(d), lead_in_(lead_in) {
        if (tables.has_homogeneous) return;
        const TurbidVisibility v = turbid_visibility(query, tables, d, origin, -1, *media.active, media.first_flight,
                                                     media.toward_source, lead_in);
        fault_ = v.fault;
        blocked_ = v.blocked;
        shared_ = media.first_flight != nullptr ? v.hotspot : v.plain;
    }

    TARN_HOST_DEVICE bool blocked() const noexcept { return blocked_; }
    // The fault word of a way out that could not be followed (blocked then,
    // or transmittance 0 for that band).
    TARN_HOST_DEVICE uint32_t fault() const noexcept { return fault_; }
    TARN_HOST_DEVICE float transmittance(int32_t band) const {
        if (!tables_->has_homogeneous) return blocked_ ? 0.0f : shared_;
        const TurbidVisibility v =
            turbid_visibility(*query_, *tables_, d_, origin_, band, *media_->active, nullptr, d_, lead_in_);
        if (v.fault != 0 && fault_ == 0) fault_ = v.fault;
        return v.plain;
    }

private:
    const Query* query_;
    const TurbidSceneTables* tables_;
    const PhotonMediaView* media_;
    float3 origin_, d_;
    float lead_in_;
    bool blocked_ = false;
    float shared_ = 1.0f;
    mutable uint32_t fault_ = 0;
};

}  // namespace tarn::transport
