#pragma once
// A CPU scene as the coupled processes see it: traces are single-band
// energy-balance renders, publication and the thermal snapshot are the
// scene's own. The renderer is a parameter so that tests can put a failing
// or differently threaded one in its place.

#include <functional>
#include <utility>

#include "common/process/scene_thermal_publication.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/thermal/energy_balance_renderer.h"

namespace tarn::embree {

using EnergyBalanceRender = std::function<decltype(render_energy_balance)>;  // (scene, request)

class CpuCoupledScene final : public backend::SceneThermalPublication {
public:
    CpuCoupledScene(EmbreeSceneManager& scene, EnergyBalanceRender render)
        : SceneThermalPublication(scene), scene_(scene), render_(std::move(render)) {}

    backend::ProcessTraceFaces trace(const backend::ProcessTraceCall& call) override;

private:
    EmbreeSceneManager& scene_;
    EnergyBalanceRender render_;
};

}  // namespace tarn::embree
