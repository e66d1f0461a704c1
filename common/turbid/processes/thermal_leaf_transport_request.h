#pragma once
// The leaf radiative transfer request of a thermal-mode pass, as the turbid
// energy balance and the joint solve trace it: one band of sky longwave, no
// sun, the scene's sources given per medium and per instance.

#include <cstdint>
#include <vector>

#include "common/requests/leaf_rrt_request.h"

namespace tarn::backend {

// The lists the pass reads, which the request views: per sample a position,
// a normal, the medium it stands in (negative: none) and the instance that
// bounds it; the active entries; the media's leaf optics; the instances'
// longwave sources.
struct ThermalLeafTransportLists {
    const std::vector<float>& positions;  // [samples, 3]
    const std::vector<float>& normals;    // [samples, 3]
    const std::vector<int32_t>& medium_ids;
    const std::vector<int32_t>& instance_ids;
    const std::vector<int32_t>& active_offsets;
    const std::vector<int32_t>& active_medium_ids;
    const std::vector<int32_t>& active_instance_ids;
    const std::vector<float>& medium_reflectance;
    const std::vector<float>& medium_back_reflectance;
    const std::vector<float>& medium_transmittance;
    const std::vector<float>& instance_lw_radiance;
    const std::vector<float>& instance_emissivity;
};

// `sky_lw_radiance` is viewed as well: it must outlive the request.
requests::LeafRRTRequest thermal_leaf_transport_request(const ThermalLeafTransportLists& lists,
                                                        int32_t rays_per_sample, int32_t max_depth,
                                                        const float& sky_lw_radiance);

}  // namespace tarn::backend
