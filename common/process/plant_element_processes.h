#pragma once
// The element processes of the plant unit, whichever backend runs their
// passes: each checks its request (and the field-program contract where the
// process has one) before any work, sizes its result, runs the backend's
// pass and names the backend's executor. The scene is only read.

#include "common/process/absorbed_par_request_view.h"
#include "common/process/absorbed_par_result.h"
#include "common/process/photosynthesis_process_request_view.h"
#include "common/process/photosynthesis_process_result.h"
#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"
#include "common/process/plant_element_kernels.h"

namespace tarn::backend {

PhysiologyResult solve_physiology(PlantElementKernels& backend, const PhysiologyRequestView& request);

// The contract when the scene holds requirements, then the request.
AbsorbedParResult extract_absorbed_par(PlantElementKernels& backend, const AbsorbedParRequestView& request);
PhotosynthesisProcessResult execute_photosynthesis_process_static(PlantElementKernels& backend,
                                                                  const PhotosynthesisProcessRequestView& request);

}  // namespace tarn::backend
