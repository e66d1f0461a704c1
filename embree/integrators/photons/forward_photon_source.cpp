/*
 * Fits an Embree scene to the shared photon source: the functions here build a view of the scene's
 * source settings and bounds and pass it on, so the sampling rules themselves stay in common code.
 */
#include "embree/integrators/photons/forward_photon_source.h"

#include <cstddef>

#include "common/scene/forward_source_view.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

transport::ForwardSourceView forward_source_view(const EmbreeSceneManager& scene) noexcept {
    const SceneBounds& b = scene.bounds();
    // The qualified name is needed, since a plain call would find the function being defined here
    // and hide the shared one.
    return tarn::forward_source_view(scene, {b.min_x, b.min_y, b.min_z}, {b.max_x, b.max_y, b.max_z});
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
    // A count below 1 skips the sizing, because a negative value cast to an unsigned size would
    // ask for a huge allocation.
    if (band_count >= 1) {
        // Weights are reset for a reused photon, whereas starts is merely sized and can still hold
        // the previous photon's values until they are written.
        photon.weights.assign(static_cast<std::size_t>(band_count), 0.0);
        photon.starts.resize(static_cast<std::size_t>(band_count));
    }
    return transport::sample_forward_photon_source(forward_source_view(scene), photon_index, band_count, rng, photon,
                                                   extent_x, extent_y, area_per_photon, prob_sun);
}

}  // namespace tarn::embree
