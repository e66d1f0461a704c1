#pragma once
// A Vulkan scene as the coupled processes see it: traces are single-band
// energy-balance passes, two-sided; publication and the thermal snapshot are
// the scene's own. The trace is a parameter so that tests can replace it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/process/coupled_process_scene.h"
#include "vulkan/passes/energy_balance/energy_balance_pass.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

// run_energy_balance_gpu, two-sided.
EnergyBalanceFaces trace_single_band(VulkanSceneManager& scene, const SingleBandTraceCall& call);

class VulkanCoupledScene final : public backend::CoupledProcessScene {
public:
    VulkanCoupledScene(VulkanSceneManager& scene, SingleBandTrace trace)
        : scene_(scene), trace_(trace ? std::move(trace) : SingleBandTrace(trace_single_band)) {}

    int32_t n_primitives() override { return scene_.n_primitives(); }
    backend::ProcessTraceFaces trace(const backend::ProcessTraceCall& call) override;
    void publish_primitive_temperatures(const std::vector<float>& t) override { scene_.set_primitive_temperatures(t); }
    void publish_primitive_emissivities(const std::vector<float>& e) override { scene_.set_primitive_emissivities(e); }
    void snapshot_primitive_thermal_state() override { snapshot_.emplace(scene_.snapshot_primitive_thermal_state()); }
    void restore_primitive_thermal_state() noexcept override {
        scene_.restore_primitive_thermal_state(std::move(*snapshot_));
    }

private:
    VulkanSceneManager& scene_;
    SingleBandTrace trace_;
    std::optional<PrimitiveThermalSnapshot> snapshot_;
};

}  // namespace tarn::vulkan
