// The scene's optical turbid media and its material-to-medium map.
#include <stdexcept>
#include <string>

#include "embree/embree_scene_manager.h"

namespace tarn::embree {

// Validation finishes before either member is assigned, so a set that it refuses by throwing
// leaves the old media and map in place. A set that passes replaces the whole table, including
// entries set_homogeneous_medium had changed.
void EmbreeSceneManager::set_optical_turbid_media(const std::vector<float>& leaf_area_density,
                                                  const std::vector<int32_t>& leaf_angle_types,
                                                  const std::vector<int32_t>& orientations,
                                                  const std::vector<float>& leaf_characteristic_lengths,
                                                  const std::vector<int32_t>& material_medium_ids) {
    ValidatedTurbidMedia v = validate_optical_turbid_media(leaf_area_density, leaf_angle_types, orientations,
                                                           leaf_characteristic_lengths, material_medium_ids,
                                                           materials_.size());
    media_ = std::move(v.media);
    material_medium_ids_ = std::move(v.material_medium_ids);
}

// Changes one existing entry of media_ in place and adds none, so the medium must already have
// been set.
void EmbreeSceneManager::set_homogeneous_medium(int32_t medium_id, int32_t spectral_offset, float temperature,
                                                float extinction_majorant, float maximum_scattering) {
    // Called only for its throw; the unchecked index below depends on it.
    optical_turbid_medium(medium_id);  // range check
    make_homogeneous(media_[static_cast<std::size_t>(medium_id)], spectral_offset, temperature, extinction_majorant,
                     maximum_scattering);
}

const OpticalTurbidMediumData& EmbreeSceneManager::optical_turbid_medium(int32_t medium_id) const {
    // Valid ids run from 0 to size minus one: with 3 media, 2 passes while 3 and -1 throw. An
    // empty table refuses every id.
    if (medium_id < 0 || static_cast<std::size_t>(medium_id) >= media_.size())
        throw std::out_of_range("optical turbid medium id " + std::to_string(medium_id) + " is outside [0, " +
                                std::to_string(media_.size()) + ")");
    return media_[static_cast<std::size_t>(medium_id)];
}

}  // namespace tarn::embree
