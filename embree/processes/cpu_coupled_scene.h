#pragma once
// A CPU scene as the coupled processes see it: traces are single-band
// energy-balance renders, publication and the thermal snapshot are the
// scene's own. The renderer is a parameter so that tests can put a failing
// or differently threaded one in its place.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/process/coupled_process_scene.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/thermal/energy_balance_renderer.h"

namespace tarn::embree {

using EnergyBalanceRender = std::function<decltype(render_energy_balance)>;  // (scene, request)

class CpuCoupledScene final : public backend::CoupledProcessScene {
public:
    CpuCoupledScene(EmbreeSceneManager& scene, EnergyBalanceRender render)
        : scene_(scene), render_(std::move(render)) {}

    int32_t n_primitives() override { return scene_.n_primitives(); }
    backend::ProcessTraceFaces trace(const backend::ProcessTraceCall& call) override;
    void publish_primitive_temperatures(const std::vector<float>& t) override { scene_.set_primitive_temperatures(t); }
    void publish_primitive_emissivities(const std::vector<float>& e) override { scene_.set_primitive_emissivities(e); }
    void snapshot_primitive_thermal_state() override { snapshot_.emplace(scene_.snapshot_primitive_thermal_state()); }
    void restore_primitive_thermal_state() noexcept override {
        scene_.restore_primitive_thermal_state(std::move(*snapshot_));
    }

private:
    EmbreeSceneManager& scene_;
    EnergyBalanceRender render_;
    std::optional<PrimitiveThermalSnapshot> snapshot_;
};

}  // namespace tarn::embree
