#pragma once
// The SIF finalisation on the processor: per element the fluorescence yield
// and, for each selected band, the absorbed energy of both faces with the
// share of the total absorption that drives fluorescence. It is a
// field-program workflow: the scene's contract is checked before any work and
// the result names the native program. The scene is only read.

#include "common/process/sif_process_request_view.h"
#include "common/process/sif_process_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// Contract failures are std::runtime_error ("Field program requirement
// mismatch: ..."); the view is validated after the contract.
backend::SifProcessResult finalize_sif_process(const EmbreeSceneManager& scene,
                                               const backend::SifProcessRequestView& view);

}  // namespace tarn::embree
