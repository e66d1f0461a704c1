#pragma once
// The run parameters and tally buffers of the forward photon renderer. The
// run is shared read-only by the workers; each worker owns one set of
// tallies, so tracing takes no lock.

#include <cstdint>
#include <vector>

#include "common/geometry/vector_types.h"
#include "common/transport/forward_grid_cell.h"
#include "common/transport/forward_photon_tally.h"
#include "common/transport/photon_tally_buffer.h"
#include "embree/integrators/photons/photon_run.h"

namespace tarn::embree {

struct ForwardRun : PhotonRun, transport::ForwardGrid {
    const float* brf_directions = nullptr;  // num_brf_dirs triples
    int32_t num_brf_dirs = 0;
    // Turbid runs: the BRF directions as unit vectors, for the way out
    // through the media.
    std::vector<float3> brf_units;
    bool per_leaf = false;      // keep an absorbed-power tally per triangle
    int32_t triangle_count = 0;
};

// One worker's tallies; an empty vector is a tally the run does not keep.
struct ForwardTallies {
    std::vector<double> grid, grid_direct, grid_diffuse, medium, escaped, incident, brf, albedo, terrain;
    std::vector<double> leaf;  // per triangle and band, with per-leaf tallies

    static ForwardTallies for_run(const ForwardRun& run);
    // Doubles one set of tallies holds (what for_run allocates), counted in
    // 64 bits; OverflowError when that does not fit.
    static uint64_t values_for(const ForwardRun& run);
    // Views of these tallies for the photon's body.
    transport::ForwardTallyBuffers<transport::HostTallyBuffer> buffers() noexcept;
};

}  // namespace tarn::embree
