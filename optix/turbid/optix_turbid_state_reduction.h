#pragma once
// Reductions of turbid states on the OptiX device: a resident state of the
// scene per owner, and the weighted-reduction self-test.

#include <vector>

#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::optix {

class SceneManager;

// The checks of the host aggregation first, then the state's device planes
// reduced per owner of its domain (owner ids filled in). The caller counts
// the reduction once its whole call has succeeded. A resident state or
// domain without device buffers is a std::runtime_error.
std::vector<backend::TurbidAggregationGroup> aggregate_resident_turbid_state(
    SceneManager& scene, const turbid::TurbidStateToken& token, const std::vector<backend::TurbidStateField>& fields);

// `values` at p_sun 0.5 with `weights`, reduced on the scene's device.
backend::TurbidFieldMoments test_turbid_weighted_reduction(const SceneManager& scene, const std::vector<float>& values,
                                                           const std::vector<float>& weights);

}  // namespace tarn::optix
