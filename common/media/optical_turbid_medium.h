#pragma once
// Optical turbid media as a scene sets them: the checked medium records and
// the medium of each material, and the conversion of a record into a
// homogeneous medium.

#include <cstdint>
#include <vector>

#include "common/media/optical_turbid_medium_data.h"
#include "common/media/turbid_medium_optics.h"

namespace tarn {

struct ValidatedTurbidMedia {
    std::vector<OpticalTurbidMediumData> media;
    std::vector<int32_t> material_medium_ids;
};

// Throws std::invalid_argument naming the first fault.
ValidatedTurbidMedia validate_optical_turbid_media(const std::vector<float>& leaf_area_density,
                                                   const std::vector<int32_t>& leaf_angle_types,
                                                   const std::vector<int32_t>& orientations,
                                                   const std::vector<float>& leaf_characteristic_lengths,
                                                   const std::vector<int32_t>& material_medium_ids,
                                                   std::size_t material_count);

// Turns `medium` homogeneous; throws std::invalid_argument "Invalid homogeneous
// medium descriptor" and leaves it unchanged when a value is out of range.
void make_homogeneous(OpticalTurbidMediumData& medium, int32_t spectral_offset, float temperature,
                      float extinction_majorant, float maximum_scattering);

}  // namespace tarn
