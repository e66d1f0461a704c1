/*
 * Sizes and allocates one worker's tallies and hands out views of them. The count and the
 * allocation test the same run settings, so a tally added to one needs the same condition and size
 * in the other. Tallies the run does not keep stay empty, which the surface code uses as its test
 * for skipping them.
 */
#include "embree/integrators/photons/forward_tallies.h"

#include <algorithm>
#include <cmath>

#include "common/validation/value_rules.h"

namespace tarn::embree {

uint64_t ForwardTallies::values_for(const ForwardRun& run) {
    const auto b = static_cast<uint64_t>(run.bands);
    const uint64_t g = backend::checked_product("forward grid", {static_cast<uint64_t>(run.nx),
                                                                  static_cast<uint64_t>(run.ny),
                                                                  static_cast<uint64_t>(run.layers), b});
    const char* name = "forward tallies";
    return backend::checked_sum(
        name, {backend::checked_product(name, {g, run.turbid ? 3u : 1u}),
               run.turbid ? backend::checked_product(name, {static_cast<uint64_t>(run.media) + 2, b}) : 0,
               run.num_brf_dirs > 0 ? backend::checked_product(name, {static_cast<uint64_t>(run.num_brf_dirs) + 1, b}) : 0,
               run.terrain_instance_id >= 0 ? b : 0,
               run.per_leaf ? backend::checked_product(name, {static_cast<uint64_t>(run.triangle_count), b}) : 0});
}

ForwardTallies ForwardTallies::for_run(const ForwardRun& run) {
    ForwardTallies t;
    const auto b = static_cast<std::size_t>(run.bands);
    // The cast on the first factor carries the whole product out of 32-bit arithmetic.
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

// The list is positional, so its order must follow the members of ForwardTallyBuffers.
transport::ForwardTallyBuffers<transport::HostTallyBuffer> ForwardTallies::buffers() noexcept {
    const auto view = transport::host_tally_buffer;
    return {view(grid),     view(grid_direct), view(grid_diffuse), view(medium), view(escaped),
            view(incident), view(brf),         view(albedo),       view(terrain), view(leaf)};
}

}  // namespace tarn::embree
