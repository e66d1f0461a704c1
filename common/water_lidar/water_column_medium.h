#pragma once
// The homogeneous water column of the bathymetric LiDAR model.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::water_lidar {

struct WaterColumnMediumDataV1 {
    float absorption = 0.0f;  // per unit density, 1/m
    float scattering = 0.0f;  // per unit density, 1/m
    float density_scale = 1.0f;  // multiplies both coefficients
    float majorant = 0.0f;  // extinction majorant; only validated
    int32_t phase_function_id = -1;  // -1: none
    int32_t medium_provenance_id = -1;  // -1: none
    int32_t medium_option_a = 0;  // 0 or 1; the analytic model handles only 0
    int32_t medium_option_b = 0;  // 0, 1 or 2; the analytic model handles only 0
    float group_refractive_index = 1.34f;  // pulse travels at c / n_g
    float phase_asymmetry = 0.0f;  // Henyey-Greenstein g
    int32_t phase_provenance_id = -1;  // -1: none
};

// Beer-Lambert attenuation down and back up a slant path (negative lengths
// count as 0), in float.
TARN_HOST_DEVICE inline float water_column_two_way_transmittance(const WaterColumnMediumDataV1& medium,
                                                                 float path_length) {
    const float sigma_t = medium.absorption * medium.density_scale + medium.density_scale * medium.scattering;
    return std::exp(-2.0f * sigma_t * std::max(path_length, 0.0f));
}

}  // namespace tarn::water_lidar
