/*
 * Sets the request's tables beside the scene's own sky and spectral table in one record. It holds
 * pointers, not copies, so the request's arrays and the scene must outlive it.
 */
#include "embree/integrators/shared/requested_sky.h"

#include "embree/embree_scene_manager.h"

namespace tarn::embree {

RequestedSky make_requested_sky(const EmbreeSceneManager& scene, int32_t n_bands, const float* directional_table,
                                const float* diffuse_radiance) {
    RequestedSky sky;
    sky.n_bands = n_bands;
    sky.directional_table = directional_table;
    sky.diffuse_radiance = diffuse_radiance;
    sky.scene_table = scene.spectral_params().data();
    sky.scene_table_size = scene.spectral_params().size();
    sky.scene_sky = scene.sky();
    sky.scene_bands = scene.num_bands();
    return sky;
}

}  // namespace tarn::embree
