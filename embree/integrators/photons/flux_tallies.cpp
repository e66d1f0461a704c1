/*
 * Maps points to grid cells and sizes, allocates and exposes one worker's flux tallies. The size
 * count, the allocation and the views describe the same set of arrays, so a tally added to one has
 * to be added to the others.
 */
#include "embree/integrators/photons/flux_tallies.h"

#include "common/geometry/grid_cell_index.h"
#include "common/validation/value_rules.h"

namespace tarn::embree {

int32_t FluxRun::cell_of(const float3& p) const noexcept {
    const int ix = grid::world_to_cell(p.x, extent_x, nx);
    const int iy = grid::world_to_cell(p.y, extent_y, ny);
    // Either axis being outside rejects the point; otherwise a negative column could combine with
    // a valid row into the index of a wrong cell.
    if (ix < 0 || iy < 0) return -1;
    // Rows run along x: with nx = 10, column 3 of row 2 is cell 23.
    return iy * nx + ix;
}

uint64_t FluxTallies::values_for(const FluxRun& run) {
    const auto b = static_cast<uint64_t>(run.bands);
    const uint64_t map = static_cast<uint64_t>(run.nx) * static_cast<uint64_t>(run.ny) * b;  // checked by the caller
    const uint64_t maps = 2 + (run.decompose ? 2 : 0) + (run.turbid ? 3 : 0);
    // The 3 stands for the single rows of terrain, escaped and incident. For a 10 by 10 grid with
    // 4 bands, split and turbid, 50 primitives and 2 media, this gives 7 maps of 400 plus 55 rows
    // of 4, or 3020 values.
    const uint64_t rows = run.turbid ? static_cast<uint64_t>(run.primitives) + static_cast<uint64_t>(run.media) + 3 : 0;
    return backend::checked_sum("flux tallies", {backend::checked_product("flux tallies", {map, maps}),
                                                 backend::checked_product("flux tallies", {rows, b})});
}

FluxTallies FluxTallies::for_run(const FluxRun& run) {
    FluxTallies t;
    const auto b = static_cast<std::size_t>(run.bands);
    const std::size_t map = static_cast<std::size_t>(run.nx) * static_cast<std::size_t>(run.ny) * b;
    t.downwelling.assign(map, 0.0);
    t.upwelling.assign(map, 0.0);
    if (run.decompose) {
        t.downwelling_direct.assign(map, 0.0);
        t.downwelling_diffuse.assign(map, 0.0);
    }
    if (run.turbid) {
        t.grid.assign(map, 0.0);
        t.grid_direct.assign(map, 0.0);
        t.grid_diffuse.assign(map, 0.0);
        t.leaf_primitive.assign(static_cast<std::size_t>(run.primitives) * b, 0.0);
        t.leaf_medium.assign(static_cast<std::size_t>(run.media) * b, 0.0);
        t.terrain.assign(b, 0.0);
        t.escaped.assign(b, 0.0);
        t.incident.assign(b, 0.0);
    }
    return t;
}

// The views are listed by position, so their order must match the members of FluxTallyBuffers.
// They refer to these vectors, which must therefore outlive them and not be resized meanwhile.
transport::FluxTallyBuffers<transport::HostTallyBuffer> FluxTallies::buffers() noexcept {
    const auto view = transport::host_tally_buffer;
    return {view(downwelling), view(upwelling),      view(downwelling_direct), view(downwelling_diffuse),
            view(grid),        view(grid_direct),    view(grid_diffuse),       view(leaf_primitive),
            view(leaf_medium), view(terrain),        view(escaped),            view(incident)};
}

}  // namespace tarn::embree
