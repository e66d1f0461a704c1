#pragma once
// The run parameters and per-worker tallies of the flux (irradiance map)
// renderer, and the bookkeeping a flux path does at each event: the power
// arriving in a cell is downwelling there, and the same power counts as
// upwelling of the cell the photon last left.

#include <cstdint>
#include <vector>

#include "common/geometry/vector_types.h"
#include "embree/integrators/photons/photon_run.h"

namespace tarn::embree {

struct ForwardPhoton;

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
};

// What one photon's path has recorded so far.
class FluxPath {
public:
    // An event (surface hit or leaf collision) at `cell` (-1 outside the map):
    // recorded as downwelling while the run's max_bounces allows, with the
    // photon's power also counted as upwelling of the previous, different cell.
    void record_event(const FluxRun& run, FluxTallies& tallies, const ForwardPhoton& photon, int32_t cell) noexcept;
    // The photon leaves the scene after `depth` scatterings: upwelling of the
    // cell it last left.
    void record_escape(const FluxRun& run, FluxTallies& tallies, const ForwardPhoton& photon,
                       int32_t depth) const noexcept;

private:
    int32_t recorded_ = 0;
    int32_t previous_cell_ = -1;
};

}  // namespace tarn::embree
