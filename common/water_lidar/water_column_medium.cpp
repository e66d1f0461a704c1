/*
 * Computes the fraction of a pulse that survives absorption and scattering down and back along a
 * water path.
 */
#include "common/water_lidar/water_column_medium.h"

#include <algorithm>
#include <cmath>

namespace tarn::water_lidar {

float water_column_two_way_transmittance(const WaterColumnMediumDataV1& medium, float path_length) {
    const float sigma_t = medium.absorption * medium.density_scale + medium.density_scale * medium.scattering;
    // Extinction 0.1 per metre over 5 m gives exp(-1), about 0.37.
    return std::exp(-2.0f * sigma_t * std::max(path_length, 0.0f));
}

}  // namespace tarn::water_lidar
