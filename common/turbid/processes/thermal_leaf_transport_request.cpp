/*
 * Points a leaf transport request at the caller's vectors without copying them, so those vectors
 * must stay alive and unresized until the last trace.
 */
#include "common/turbid/processes/thermal_leaf_transport_request.h"

namespace tarn::backend {

requests::LeafRRTRequest thermal_leaf_transport_request(const ThermalLeafTransportLists& lists,
                                                        int32_t rays_per_sample, int32_t max_depth,
                                                        const float& sky_lw_radiance) {
    // The positions and normals must each hold 3 * n floats: 5 samples need 15.
    const auto n = static_cast<int64_t>(lists.medium_ids.size());
    const auto list = [](const auto& v) { return requests::vector_view(v.data(), static_cast<int64_t>(v.size())); };
    requests::LeafRRTRequest q;
    q.positions = requests::matrix_view(lists.positions.data(), n, 3);
    q.normals = requests::matrix_view(lists.normals.data(), n, 3);
    q.medium_ids = list(lists.medium_ids);
    q.instance_ids = list(lists.instance_ids);
    // One offset more than there are samples: three samples with one active entry each give 0, 1,
    // 2, 3.
    q.active_medium_offsets = list(lists.active_offsets);
    q.active_medium_ids = list(lists.active_medium_ids);
    q.active_instance_ids = list(lists.active_instance_ids);
    q.n_bands = 1;
    q.rays_per_sample = rays_per_sample;
    q.max_depth = max_depth;
    q.sky_diffuse_radiance = requests::vector_view(&sky_lw_radiance, 1);
    q.medium_reflectance = list(lists.medium_reflectance);
    q.medium_back_reflectance = list(lists.medium_back_reflectance);
    q.medium_transmittance = list(lists.medium_transmittance);
    q.thermal_mode = true;
    // The energy balance's host passes rewrite these radiances in place before each trace; the
    // view shows the new values without rebuilding the request.
    q.instance_lw_radiance = list(lists.instance_lw_radiance);
    q.instance_emissivity = list(lists.instance_emissivity);
    q.sun_direction = {0.0f, 0.0f, 1.0f};
    return q;
}

}  // namespace tarn::backend
