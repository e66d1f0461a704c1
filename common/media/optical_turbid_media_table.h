#pragma once
// A scene's optical turbid media and the medium of each material, the same on
// every backend: replaced whole, each record changed only by conversion into
// a homogeneous medium.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/media/optical_turbid_medium.h"

namespace tarn {

class OpticalTurbidMediaTable {
public:
    // Validates against the scene's material count (std::invalid_argument)
    // and replaces both lists; on failure both keep their contents.
    void set(const std::vector<float>& leaf_area_density, const std::vector<int32_t>& leaf_angle_types,
             const std::vector<int32_t>& orientations, const std::vector<float>& leaf_characteristic_lengths,
             const std::vector<int32_t>& material_medium_ids, std::size_t material_count);
    // std::out_of_range for an id outside the table, std::invalid_argument
    // "Invalid homogeneous medium descriptor" leaving the record unchanged.
    void set_homogeneous(int32_t medium_id, int32_t spectral_offset, float temperature, float extinction_majorant,
                         float maximum_scattering);
    const OpticalTurbidMediumData& medium(int32_t medium_id) const;  // std::out_of_range outside the table
    int32_t medium_of_material(int32_t material_id) const noexcept;  // -1 when none
    void clear() noexcept;

    const std::vector<OpticalTurbidMediumData>& media() const noexcept { return media_; }
    const std::vector<int32_t>& material_medium_ids() const noexcept { return material_medium_ids_; }

private:
    std::vector<OpticalTurbidMediumData> media_;
    std::vector<int32_t> material_medium_ids_;
};

}  // namespace tarn
