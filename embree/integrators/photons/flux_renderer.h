#pragma once
// Irradiance maps on the processor: downwelling and upwelling power per grid
// cell and band from forward photons, optionally split into direct (sun) and
// diffuse (sky) parts; in scenes with turbid vegetation also the absorbed
// power per cell, element and medium and the power budget.

#include "common/requests/flux_request.h"
#include "embree/integrators/shared/progress_callback.h"
#include "common/results/flux_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// Checks the field-program contract and the request
// (common/validation/requests/photon_request_checks.h) before any work. A photon that
// could not be followed (media of a turbid scene that cannot be resolved)
// raises its fault (transport_fault.h) after the workers stopped.
results::FluxResult render_flux(const EmbreeSceneManager& scene, const requests::FluxRequest& request,
                       const ProgressCallback& progress = {});

}  // namespace tarn::embree
