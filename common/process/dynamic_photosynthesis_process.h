#pragma once
// The dynamic photosynthesis process, whichever backend traces and solves
// it: leaf photosynthesis solved with each leaf's energy budget (the
// physiology solver) while the leaves exchange longwave radiation with the
// whole scene, optionally evaluated for the sunlit and shaded part of every
// leaf as well. The request's emissivities and the coupled temperatures are
// published into the scene; when the process fails the scene's primitive
// thermal state is put back as it was.

#include "common/process/coupled_process_scene.h"
#include "common/process/dynamic_photosynthesis_process_result.h"
#include "common/process/dynamic_photosynthesis_request_view.h"
#include "common/process/plant_element_kernels.h"

namespace tarn::backend {

// The leaves are solved by the physiology pass of `elements`, which also
// names the executor. The view is validated before any work and again once
// the emissivities are published.
DynamicPhotosynthesisProcessResult execute_photosynthesis_process_dynamic(
    CoupledProcessScene& scene, PlantElementKernels& elements, const DynamicPhotosynthesisProcessRequestView& view);

}  // namespace tarn::backend
