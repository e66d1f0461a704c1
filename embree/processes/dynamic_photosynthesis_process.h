#pragma once
// The dynamic photosynthesis process on the processor: leaf photosynthesis
// solved with each leaf's energy budget (the physiology solver) while the
// leaves exchange longwave radiation with the whole scene, optionally
// evaluated for the sunlit and shaded part of every leaf as well. The
// request's emissivities and the coupled temperatures are published into the
// scene; when the process fails the scene's primitive thermal state is put
// back as it was.

#include "common/process/dynamic_photosynthesis_process_result.h"
#include "common/process/dynamic_photosynthesis_request_view.h"
#include "embree/processes/longwave_pass.h"

namespace tarn::embree {

class EmbreeSceneManager;

// The view is validated again here. `render` stands for render_energy_balance.
backend::DynamicPhotosynthesisProcessResult execute_photosynthesis_process_dynamic(
    EmbreeSceneManager& scene, const backend::DynamicPhotosynthesisProcessRequestView& view,
    const EnergyBalanceRender& render = EnergyBalanceRender(render_energy_balance));

}  // namespace tarn::embree
