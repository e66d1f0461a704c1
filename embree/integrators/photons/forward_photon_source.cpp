#include "embree/integrators/photons/forward_photon_source.h"

#include <cstddef>

#include "embree/embree_scene_manager.h"

namespace tarn::embree {

transport::ForwardSourceView forward_source_view(const EmbreeSceneManager& scene) noexcept {
    transport::ForwardSourceView v;
    v.sun_direction = scene.emitter().direction;
    v.sun_offset = scene.emitter().spectral_offset;
    const SkySelection& sky = scene.sky();
    v.sky_uniform_offset = sky.uniform_offset;
    v.sky_directional_offset = sky.directional_offset;
    v.sky_hosek_wilkie_offset = sky.hosek_wilkie_offset;
    v.sky_sun_direction = sky.sun_direction;
    const auto& table = scene.spectral_params();
    v.table = table.data();
    v.table_size = table.size();
    const RepetitionSettings& tile = scene.repetition();
    v.repetitions = tile.num_repetitions;
    v.tile_x = tile.scene_x_size;
    v.tile_y = tile.scene_y_size;
    v.measurement_height = scene.measurement_plane_height();
    const SceneBounds& b = scene.bounds();
    v.min_x = b.min_x;
    v.min_y = b.min_y;
    v.min_z = b.min_z;
    v.max_x = b.max_x;
    v.max_y = b.max_y;
    v.max_z = b.max_z;
    return v;
}

bool forward_source_is_periodic(const EmbreeSceneManager& scene) noexcept {
    return forward_source_view(scene).periodic();
}

double forward_source_area_per_photon(const EmbreeSceneManager& scene, float extent_x, float extent_y,
                                      int64_t num_photons) noexcept {
    return transport::forward_source_area_per_photon(forward_source_view(scene), extent_x, extent_y, num_photons);
}

bool sample_forward_photon_source(const EmbreeSceneManager& scene, int64_t photon_index, int32_t band_count, RNG& rng,
                                  ForwardPhoton& photon, float extent_x, float extent_y, double area_per_photon,
                                  float prob_sun) {
    if (band_count >= 1) photon.weights.assign(static_cast<std::size_t>(band_count), 0.0);
    return transport::sample_forward_photon_source(forward_source_view(scene), photon_index, band_count, rng, photon,
                                                   extent_x, extent_y, area_per_photon, prob_sun);
}

}  // namespace tarn::embree
