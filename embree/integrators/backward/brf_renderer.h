#pragma once
// Directional reflectance on the processor: for each direction a small
// orthographic view from far along it over the scene's footprint, rendered
// backward, its mean radiance turned into the reflectance factor's numerator.

#include "common/requests/brf_request.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "embree/results/brf_result.h"

namespace tarn::embree {

// Checks the request (common/validation/requests/optical_request_checks.h) first.
// Each view has a sensor of its own: the scene is only read. `progress` gets
// (photons done, num_photons, elapsed) after every view. A view whose render
// aborts ends the run with its flags.
BrfResult render_brf(const EmbreeSceneManager& scene, const requests::BrfRequest& request,
                     const ProgressCallback& progress = {});

}  // namespace tarn::embree
