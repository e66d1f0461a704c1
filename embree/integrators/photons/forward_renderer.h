#pragma once
// Forward photon tracing on the processor: absorbed power per grid cell and
// height layer (fPAR), per leaf and medium, BRF and budget tallies.

#include "common/requests/forward_request.h"
#include "embree/integrators/shared/progress_callback.h"
#include "common/results/forward_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// Checks the request (common/validation/requests/photon_request_checks.h) and the
// field-program contract before any work; a photon that could not be
// followed raises its fault (transport_fault.h) after the workers stopped.
results::ForwardResult render_forward(const EmbreeSceneManager& scene, const requests::ForwardRequest& request,
                             const ProgressCallback& progress = {});

}  // namespace tarn::embree
