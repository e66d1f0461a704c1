/*
 * Decodes 32.32 fixed-point word pairs and adds them, scaled per band, to running sums.
 */
#include "vulkan/passes/common/fixed_point_accumulators.h"

namespace tarn::vulkan {

void add_scaled_fixed_point(const uint32_t* words, const std::vector<double>& band_units, std::vector<double>& sums) {
    const std::size_t bands = band_units.size();
    // `band` follows i % bands without a division, so band_units must not be empty when sums has
    // elements. Words {0x80000000, 2} decode to 2.5.
    for (std::size_t i = 0, band = 0; i < sums.size(); ++i, band = band + 1 == bands ? 0 : band + 1)
        sums[i] += (static_cast<double>(words[2 * i + 1]) + static_cast<double>(words[2 * i]) * 0x1p-32) *
                   band_units[band];
}

}  // namespace tarn::vulkan
