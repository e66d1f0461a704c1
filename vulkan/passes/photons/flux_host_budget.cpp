#include "vulkan/passes/photons/flux_host_budget.h"

#include "common/geometry/constants.h"
#include "common/transport/forward_photon_source.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// What the entry areas read of the scene: its periodic tile, bounds and sun.
transport::ForwardSourceView entry_view(const VulkanSceneManager& scene) {
    transport::ForwardSourceView v;
    v.sun_direction = scene.emitter().direction;
    v.repetitions = scene.repetition().num_repetitions;
    v.tile_x = scene.repetition().scene_x_size;
    v.tile_y = scene.repetition().scene_y_size;
    const SceneBounds& b = scene.bounds();
    v.min_x = b.min.x;
    v.min_y = b.min.y;
    v.min_z = b.min.z;
    v.max_x = b.max.x;
    v.max_y = b.max.y;
    v.max_z = b.max.z;
    return v;
}

}  // namespace

void host_photon_budget(const VulkanSceneManager& scene, float extent_x, float extent_y, int32_t bands,
                        float prob_sun, const std::vector<float>& terrain, const std::vector<float>& grid,
                        std::vector<float>& incident, std::vector<float>& escaped) {
    const std::vector<float>& spectral = scene.spectral_params();
    // A source no photon was started from brought nothing in.
    const int32_t sun_offset = prob_sun > 0.0f ? scene.emitter().spectral_offset : -1;
    const int32_t sky_offset = prob_sun < 1.0f ? scene.sky().uniform_offset : -1;
    const transport::ForwardEntryAreas areas = transport::forward_entry_areas(entry_view(scene), extent_x, extent_y);
    const auto b = static_cast<std::size_t>(bands);
    incident.assign(b, 0.0f);
    escaped.assign(b, 0.0f);
    for (std::size_t j = 0; j < b; ++j) {
        const double sun = sun_offset >= 0 ? spectral[static_cast<std::size_t>(sun_offset) + j] * areas.sun : 0.0;
        const double sky =
            sky_offset >= 0 ? kPiDouble * spectral[static_cast<std::size_t>(sky_offset) + j] * areas.sky : 0.0;
        incident[j] = static_cast<float>(sun + sky);
        double absorbed = terrain.empty() ? 0.0 : static_cast<double>(terrain[j]);
        for (std::size_t k = j; k < grid.size(); k += b) absorbed += static_cast<double>(grid[k]);
        const double rest = static_cast<double>(incident[j]) - absorbed;
        escaped[j] = rest < 0.0 ? 0.0f : static_cast<float>(rest);
    }
}

}  // namespace tarn::vulkan
