#include "embree/integrators/shared/requested_sky.h"

#include "common/illumination/sky_radiance.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

float RequestedSky::radiance(const float3& d, int32_t band) const noexcept {
    if (directional_table != nullptr) {
        const std::size_t size = static_cast<std::size_t>(n_bands) * illumination::kDirectionalSkyValuesPerBand;
        return illumination::directional_sky_radiance(directional_table, size, 0, d, band);
    }
    if (diffuse_radiance != nullptr) return diffuse_radiance[band];
    return illumination::sky_radiance(scene_table, scene_table_size, scene_sky.directional_offset,
                                              scene_sky.hosek_wilkie_offset, scene_sky.sun_direction,
                                              scene_sky.uniform_offset, d, band);
}

RequestedSky make_requested_sky(const EmbreeSceneManager& scene, int32_t n_bands, const float* directional_table,
                                const float* diffuse_radiance) {
    RequestedSky sky;
    sky.n_bands = n_bands;
    sky.directional_table = directional_table;
    sky.diffuse_radiance = diffuse_radiance;
    sky.scene_table = scene.spectral_params().data();
    sky.scene_table_size = scene.spectral_params().size();
    sky.scene_sky = scene.sky();
    return sky;
}

}  // namespace tarn::embree
