/*
 * Holds a scene's turbid media and the map from materials to them, leaving the rules for valid
 * values to the functions it calls. Both lists are replaced together, after which single records
 * can be converted in place. A bad medium id throws, while a bad material id is answered with -1.
 */
#include "common/media/optical_turbid_media_table.h"

#include <stdexcept>
#include <string>

#include "common/scene/table_entry.h"

namespace tarn {

void OpticalTurbidMediaTable::set(const std::vector<float>& leaf_area_density,
                                  const std::vector<int32_t>& leaf_angle_types,
                                  const std::vector<int32_t>& orientations,
                                  const std::vector<float>& leaf_characteristic_lengths,
                                  const std::vector<int32_t>& material_medium_ids, std::size_t material_count) {
    // The result is built apart from the members, so a throw here leaves both lists as they were;
    // the vector moves below do not throw.
    ValidatedTurbidMedia v = validate_optical_turbid_media(leaf_area_density, leaf_angle_types, orientations,
                                                           leaf_characteristic_lengths, material_medium_ids,
                                                           material_count);
    media_ = std::move(v.media);
    material_medium_ids_ = std::move(v.material_medium_ids);
}

void OpticalTurbidMediaTable::set_homogeneous(int32_t medium_id, int32_t spectral_offset, float temperature,
                                              float extinction_majorant, float maximum_scattering) {
    medium(medium_id);  // range check
    make_homogeneous(media_[static_cast<std::size_t>(medium_id)], spectral_offset, temperature, extinction_majorant,
                     maximum_scattering);
}

// The reference points into the table: set_homogeneous changes the record behind it, and set or
// clear leaves it dangling.
const OpticalTurbidMediumData& OpticalTurbidMediaTable::medium(int32_t medium_id) const {
    if (!table_has_entry(medium_id, media_.size()))
        throw std::out_of_range("optical turbid medium id " + std::to_string(medium_id) + " is outside [0, " +
                                std::to_string(media_.size()) + ")");
    return media_[static_cast<std::size_t>(medium_id)];
}

int32_t OpticalTurbidMediaTable::medium_of_material(int32_t material_id) const noexcept {
    // An unknown material gets the same -1 as a material without a medium, so callers cannot tell
    // the two apart.
    if (!table_has_entry(material_id, material_medium_ids_.size())) return -1;
    return material_medium_ids_[static_cast<std::size_t>(material_id)];
}

void OpticalTurbidMediaTable::clear() noexcept {
    media_.clear();
    material_medium_ids_.clear();
}

}  // namespace tarn
