// A forward photon through a scene without turbid media.
#include "common/sampling/periodic_tiling.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/forward_photon_source.h"
#include "embree/integrators/forward_photons.h"
#include "embree/integrators/forward_surface_hit.h"

namespace tarn::embree {

// Alternates between tracing the next hit and either scattering there or wrapping through the
// tile. The path ends when the source yields no photon, a hit ends it, it leaves the scene or
// max_depth is reached.
void trace_forward_surface_photon(const ForwardRun& run, int64_t photon_index, ForwardTallies& tallies,
                                  ForwardPhoton& photon) {
    RNG rng;
    if (!sample_forward_photon_source(*run.scene, photon_index, run.bands, rng, photon, run.nx * run.cx,
                                      run.ny * run.cy, run.area_per_photon, run.prob_sun))
        return;
    float3 origin = photon.position, direction = photon.direction;
    int32_t depth = 0, wraps = 0;
    const RepetitionSettings& tile = run.scene->repetition();
    while (depth < run.max_depth) {
        // The small minimum distance keeps a ray from hitting the surface it has just left.
        const backend::RayHit hit = run.scene->trace_ray(origin, direction, 1e-4f, 1e30f, false);
        if (hit.hit) {
            if (!forward_surface_hit(run, tallies, photon, rng, hit, origin, direction, depth, nullptr)) return;
            continue;
        }
        // `wraps` counts over the whole path and is not reset at a hit; a wrap is tried only while
        // repetitions remain.
        if (photon.periodic && wraps < photon.repetitions &&
            wrap_through_tile(origin, direction, tile.scene_x_size, tile.scene_y_size)) {
            ++wraps;
            continue;
        }
        // Only upward escapes count as albedo, and the tally is allocated only when BRF directions
        // are given.
        if (!tallies.albedo.empty() && direction.z > 0.0f) {
            for (int32_t b = 0; b < run.bands; ++b) {
                const double v = photon.weights[b] * photon.power;
                if (v > 0.0) tallies.albedo[b] += v;
            }
        }
        return;
    }
}

}  // namespace tarn::embree
