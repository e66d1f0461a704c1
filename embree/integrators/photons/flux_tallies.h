#pragma once
// The run parameters and per-worker tallies of the flux (irradiance map)
// renderer.

#include <cstdint>
#include <vector>

#include "common/geometry/vector_types.h"
#include "common/transport/flux_photon_tally.h"
#include "common/transport/photon_tally_buffer.h"
#include "embree/integrators/photons/photon_run.h"

namespace tarn::embree {

// In turbid runs the photons also tally absorption (terrain: the run's
// terrain instance, instance 0 for maps).
struct FluxRun : PhotonRun {
    int32_t nx = 1, ny = 1;
    float cell_width = 1.0f, cell_height = 1.0f;
    int32_t max_bounces = 0;  // events recorded per photon: 0 all, negative none
    bool decompose = false;   // split downwelling by the photon's source
    int32_t primitives = 0;   // P

    // Cell iy * nx + ix of a point, -1 outside the map.
    int32_t cell_of(const float3& p) const noexcept;
};

// One worker's tallies; an empty vector is a tally the run does not keep.
struct FluxTallies {
    std::vector<double> downwelling, upwelling, downwelling_direct, downwelling_diffuse;
    std::vector<double> grid, grid_direct, grid_diffuse, leaf_primitive, leaf_medium, terrain, escaped, incident;

    static FluxTallies for_run(const FluxRun& run);
    // Doubles one set of tallies holds (what for_run allocates).
    static uint64_t values_for(const FluxRun& run);
    // Views of these tallies for the photon's body.
    transport::FluxTallyBuffers<transport::HostTallyBuffer> buffers() noexcept;
};

}  // namespace tarn::embree
