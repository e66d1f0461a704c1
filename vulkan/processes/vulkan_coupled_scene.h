#pragma once
// A Vulkan scene as the coupled processes see it: traces are single-band
// energy-balance passes, two-sided; publication and the thermal snapshot are
// the scene's own. The trace is a parameter so that tests can replace it.

#include <utility>

#include "common/process/scene_thermal_publication.h"
#include "vulkan/passes/energy_balance/energy_balance_pass.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

// run_energy_balance_gpu, two-sided.
EnergyBalanceFaces trace_single_band(VulkanSceneManager& scene, const SingleBandTraceCall& call);

class VulkanCoupledScene final : public backend::SceneThermalPublication {
public:
    VulkanCoupledScene(VulkanSceneManager& scene, SingleBandTrace trace)
        : SceneThermalPublication(scene),
          scene_(scene),
          trace_(trace ? std::move(trace) : SingleBandTrace(trace_single_band)) {}

    backend::ProcessTraceFaces trace(const backend::ProcessTraceCall& call) override;

private:
    VulkanSceneManager& scene_;
    SingleBandTrace trace_;
};

}  // namespace tarn::vulkan
