/*
 * Maps a point to its grid cell and layer, and allocates the tallies a run needs, leaving the
 * others empty so that the tracers can test for them.
 */
#include "embree/integrators/forward_tallies.h"

#include <algorithm>
#include <cmath>

namespace tarn::embree {

int64_t ForwardRun::cell_index(const float3& p) const noexcept {
    // Clamped, so a point outside the extent counts in the border cell: with nx = 10 and cx = 2, x
    // = 20 gives 10 and becomes 9.
    const int32_t ix = std::min(std::max(static_cast<int32_t>(std::trunc(p.x / cx)), 0), nx - 1);
    const int32_t iy = std::min(std::max(static_cast<int32_t>(std::trunc(p.y / cy)), 0), ny - 1);
    // Kept for points outside the layers: below goes to the lowest, the top boundary and above to
    // the highest.
    int32_t l = p.z < layer_heights[0] ? 0 : layers - 1;
    for (int32_t k = 0; k < layers; ++k) {
        if (layer_heights[k] <= p.z && p.z < layer_heights[k + 1]) {
            l = k;
            break;
        }
    }
    // x runs fastest, then y, then layer; the band is added by the caller.
    return (static_cast<int64_t>(l) * ny + iy) * nx + ix;
}

ForwardTallies ForwardTallies::for_run(const ForwardRun& run) {
    ForwardTallies t;
    const auto b = static_cast<std::size_t>(run.bands);
    const std::size_t g = static_cast<std::size_t>(run.nx) * run.ny * run.layers * b;
    t.grid.assign(g, 0.0);
    if (run.turbid) {
        t.grid_direct.assign(g, 0.0);
        t.grid_diffuse.assign(g, 0.0);
        t.medium.assign(static_cast<std::size_t>(run.media) * b, 0.0);
        t.escaped.assign(b, 0.0);
        t.incident.assign(b, 0.0);
    }
    if (run.num_brf_dirs > 0) {
        t.brf.assign(static_cast<std::size_t>(run.num_brf_dirs) * b, 0.0);
        t.albedo.assign(b, 0.0);
    }
    if (run.terrain_instance_id >= 0) t.terrain.assign(b, 0.0);
    if (run.per_leaf) t.leaf.assign(static_cast<std::size_t>(run.triangle_count) * b, 0.0);
    return t;
}

}  // namespace tarn::embree
