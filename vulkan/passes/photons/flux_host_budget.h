#pragma once
// The budget of a photon pass whose shader does not tally it (no turbid
// media, neither a directional nor a hardware sky): what came in follows
// from the sun and the uniform sky over the faces photons enter by, what
// escaped is the rest after the absorbed power.

#include <cstdint>
#include <vector>

namespace tarn::vulkan {

class VulkanSceneManager;

// For each band j: incident = sun[j] * A_sun + pi * sky[j] * A_sky, the
// entry areas of the photon source (transport::forward_entry_areas: the
// extent_x by extent_y rectangle in a periodic scene, the bounding box's
// faces in a bounded one), 0 for a source that starts no photon (the sun
// below the horizon or given no chance by prob_sun while a sky is set, the
// sky given none or not set; sky 0 without a uniform sky); absorbed = terrain[j] (0 when `terrain` is empty) + the sum over
// cells of grid[c * bands + j], in double; escaped = incident - absorbed, or
// 0 when negative. The spectral offsets must have been checked against the
// table.
void host_photon_budget(const VulkanSceneManager& scene, float extent_x, float extent_y, int32_t bands,
                        float prob_sun, const std::vector<float>& terrain, const std::vector<float>& grid,
                        std::vector<float>& incident, std::vector<float>& escaped);

}  // namespace tarn::vulkan
