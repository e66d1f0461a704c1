#pragma once
// The dynamic photosynthesis process on the processor: the scene's
// single-band renders and the physiology solver's element pass.

#include "common/process/dynamic_photosynthesis_process.h"
#include "embree/processes/cpu_coupled_scene.h"

namespace tarn::embree {

// `render` stands for render_energy_balance.
backend::DynamicPhotosynthesisProcessResult execute_photosynthesis_process_dynamic(
    EmbreeSceneManager& scene, const backend::DynamicPhotosynthesisProcessRequestView& view,
    const EnergyBalanceRender& render = EnergyBalanceRender(render_energy_balance));

}  // namespace tarn::embree
