/*
 * Collects the scene's media, material map, tiling, bounds and spectral data into one plain struct
 * for the transport kernels. Arrays are passed as pointer and count without copying, so the scene
 * must outlive the struct.
 */
#include "embree/media/transport_query.h"

#include <stdexcept>

#include "common/transport/transport_failure.h"
#include "common/transport/transport_fault.h"

namespace tarn::embree {

transport::TurbidSceneTables turbid_scene_tables(const EmbreeSceneManager& scene) noexcept {
    transport::TurbidSceneTables t;
    const auto& media = scene.optical_turbid_media();
    t.media = media.data();
    t.media_count = static_cast<int32_t>(media.size());
    const auto& map = scene.material_medium_ids();
    t.material_media = map.data();
    t.material_media_count = static_cast<int32_t>(map.size());
    const RepetitionSettings& tile = scene.repetition();
    t.num_repetitions = tile.num_repetitions;
    t.tile_width = tile.scene_x_size;
    t.tile_height = tile.scene_y_size;
    const SceneBounds& b = scene.bounds();
    t.min_z = b.min_z;
    t.max_z = b.max_z;
    t.extent = scene.extent();
    // One homogeneous medium is enough to set the flag, and later media cannot clear it. With no
    // media the flag keeps the struct's initial value.
    for (const OpticalTurbidMediumData& m : media) t.has_homogeneous = t.has_homogeneous || m.medium_kind == kHomogeneousMediumKind;
    t.spectral = scene.spectral_params().data();
    t.spectral_size = scene.spectral_params().size();
    t.bands = scene.num_bands();
    return t;
}


}  // namespace tarn::embree
