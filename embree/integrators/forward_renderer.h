#pragma once
// Forward photon tracing on the processor: absorbed power per grid cell and
// height layer (fPAR), per leaf and medium, BRF and budget tallies.

#include <cstdint>
#include <vector>

#include "embree/integrators/backward_renderer.h"
#include "embree/results/forward_result.h"

namespace tarn::embree {

ForwardResult render_forward(const EmbreeSceneManager& scene, int32_t nx, int32_t ny,
                             const std::vector<float>& layer_heights, int64_t num_photons, int32_t num_bands,
                             bool per_leaf, float prob_sun, const float* brf_directions, int32_t num_brf_dirs,
                             int32_t max_depth, int32_t rr_depth, int32_t num_threads, const ProgressCallback& progress,
                             int32_t terrain_instance_id);

}  // namespace tarn::embree
