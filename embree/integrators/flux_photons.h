#pragma once
// The two flux photon tracers: through surfaces only, and through surfaces
// and turbid vegetation (which also tallies absorption and the budget).

#include <cstdint>

#include "embree/integrators/flux_tallies.h"

namespace tarn::embree {

struct ForwardPhoton;

// `photon` is the worker's reusable photon record. The surface tracer throws
// nothing; the turbid one throws backend::TransportFailure when the media
// around a start or wrap point cannot be found.
void trace_flux_surface_photon(const FluxRun& run, int64_t photon_index, FluxTallies& tallies, ForwardPhoton& photon);
void trace_flux_turbid_photon(const FluxRun& run, int64_t photon_index, FluxTallies& tallies, ForwardPhoton& photon);

}  // namespace tarn::embree
