#pragma once
// Irradiance maps on the processor: downwelling and upwelling power per grid
// cell and band from forward photons, optionally split into direct (sun) and
// diffuse (sky) parts; in scenes with turbid vegetation also the absorbed
// power per cell, element and medium and the power budget.

#include <cstdint>

#include "embree/integrators/backward_renderer.h"
#include "embree/results/flux_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// `max_bounces`: events recorded per photon (0 all, negative none).
// `num_threads`: all hardware threads when not positive. A transport failure
// in a worker (media of a turbid scene that cannot be resolved) ends the call
// with that backend::TransportFailure, after the workers have been joined.
FluxResult render_flux(const EmbreeSceneManager& scene, int32_t nx, int32_t ny, int64_t num_photons,
                       int32_t num_bands, float prob_sun, int32_t max_bounces, int32_t max_depth, int32_t rr_depth,
                       int32_t num_threads, const ProgressCallback& progress, bool decompose);

}  // namespace tarn::embree
