#pragma once
// The two forward photon tracers: through surfaces only, and through surfaces
// and turbid vegetation.

#include <cstdint>

#include "embree/integrators/forward_tallies.h"

namespace tarn::embree {

struct ForwardPhoton;

// `photon` is the worker's reusable photon record.
void trace_forward_surface_photon(const ForwardRun& run, int64_t photon_index, ForwardTallies& tallies,
                                  ForwardPhoton& photon);
void trace_forward_turbid_photon(const ForwardRun& run, int64_t photon_index, ForwardTallies& tallies,
                                 ForwardPhoton& photon);

}  // namespace tarn::embree
