#include "vulkan/passes/photons/flux_host_budget.h"

#include <cmath>

#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

void host_photon_budget(const VulkanSceneManager& scene, float area, int32_t bands, float prob_sun,
                        const std::vector<float>& terrain, const std::vector<float>& grid,
                        std::vector<float>& incident, std::vector<float>& escaped) {
    const std::vector<float>& spectral = scene.spectral_params();
    // A source no photon was started from brought nothing in.
    const int32_t sun_offset = prob_sun > 0.0f ? scene.emitter().spectral_offset : -1;
    const int32_t sky_offset = prob_sun < 1.0f ? scene.sky().uniform_offset : -1;
    const float sun_cosine = std::fabs(scene.emitter().direction.z);
    const auto b = static_cast<std::size_t>(bands);
    incident.assign(b, 0.0f);
    escaped.assign(b, 0.0f);
    for (std::size_t j = 0; j < b; ++j) {
        const float sun = sun_offset >= 0 ? sun_cosine * spectral[static_cast<std::size_t>(sun_offset) + j] : 0.0f;
        const float sky = sky_offset >= 0 ? 3.1415927f * spectral[static_cast<std::size_t>(sky_offset) + j] : 0.0f;
        incident[j] = area * (sky + sun);
        double absorbed = terrain.empty() ? 0.0 : static_cast<double>(terrain[j]);
        for (std::size_t k = j; k < grid.size(); k += b) absorbed += static_cast<double>(grid[k]);
        const float rest = incident[j] - static_cast<float>(absorbed);
        escaped[j] = rest < 0.0f ? 0.0f : rest;
    }
}

}  // namespace tarn::vulkan
