/*
 * Works out on the CPU the power that entered the scene and the power that left it, for runs whose
 * shader keeps neither tally. Both photon passes call it once the absorbed power is in their
 * result, because what escaped is found as the remainder. Sums run in double and are narrowed to
 * float at the end.
 */
#include "vulkan/passes/photons/flux_host_budget.h"

#include "common/geometry/constants.h"
#include "common/transport/forward_source_entry.h"
#include "vulkan/passes/photons/photon_source_view.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

void host_photon_budget(const VulkanSceneManager& scene, float extent_x, float extent_y, int32_t bands,
                        float prob_sun, const std::vector<float>& terrain, const std::vector<float>& grid,
                        std::vector<float>& incident, std::vector<float>& escaped) {
    const std::vector<float>& spectral = scene.spectral_params();
    // A source no photon was started from brings nothing in: its area is 0.
    const transport::ForwardEntryAreas areas =
        transport::forward_entry_areas(photon_source_view(scene), extent_x, extent_y, prob_sun);
    const int32_t sun_offset = scene.emitter().spectral_offset;
    const int32_t sky_offset = scene.sky().uniform_offset;
    const auto b = static_cast<std::size_t>(bands);
    incident.assign(b, 0.0f);
    escaped.assign(b, 0.0f);
    for (std::size_t j = 0; j < b; ++j) {
        const double sun =
            sun_offset >= 0 && areas.sun > 0.0 ? spectral[static_cast<std::size_t>(sun_offset) + j] * areas.sun : 0.0;
        const double sky = sky_offset >= 0 && areas.sky > 0.0
                               ? kPiDouble * spectral[static_cast<std::size_t>(sky_offset) + j] * areas.sky
                               : 0.0;
        incident[j] = static_cast<float>(sun + sky);
        double absorbed = terrain.empty() ? 0.0 : static_cast<double>(terrain[j]);
        // Bands are the fastest index of the grid, so stepping by b stays in one band: with 3
        // bands, j = 1 reads elements 1, 4, 7 and so on.
        for (std::size_t k = j; k < grid.size(); k += b) absorbed += static_cast<double>(grid[k]);
        const double rest = static_cast<double>(incident[j]) - absorbed;
        // Absorbed power is a random estimate while incident is exact, so the remainder can fall
        // just below zero: 10 in and 10.02 absorbed gives 0, not -0.02.
        escaped[j] = rest < 0.0 ? 0.0f : static_cast<float>(rest);
    }
}

}  // namespace tarn::vulkan
