#pragma once
// The run parameters and per-worker tallies of the flux (irradiance map)
// renderer, and the bookkeeping a flux path does at each event: the power
// arriving in a cell is downwelling there, and the same power counts as
// upwelling of the cell the photon last left.

#include <cstdint>
#include <vector>

#include "common/closures/closure_scene_view.h"
#include "common/geometry/vector_types.h"
#include "common/transport/turbid_scene_tables.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

class EmbreeSceneManager;
struct ForwardPhoton;

struct FluxRun {
    const EmbreeSceneManager* scene = nullptr;
    ClosureSceneView closures;
    int32_t nx = 1, ny = 1, bands = 1;
    float cell_width = 1.0f, cell_height = 1.0f;
    double area_per_photon = 0.0;
    float prob_sun = 1.0f;
    int32_t max_bounces = 0;  // events recorded per photon: 0 all, negative none
    int32_t max_depth = 0, rr_depth = 0;
    bool decompose = false;  // split downwelling by the photon's source
    bool turbid = false;     // the scene holds optical turbid media: absorption tallies too
    int32_t primitives = 0;  // P
    int32_t media = 0;
    EmbreeTransportQuery query;  // the turbid walk's rays and media look-ups
    transport::TurbidSceneTables tables;

    // The map's extent, rebuilt from the cells.
    float extent_x() const noexcept { return static_cast<float>(nx) * cell_width; }
    float extent_y() const noexcept { return static_cast<float>(ny) * cell_height; }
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
