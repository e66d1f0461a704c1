// A flux photon through a scene without turbid media: from surface hit to
// surface hit, wrapping through the periodic tile, until it escapes or ends.
#include "common/sampling/periodic_tiling.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/flux_photons.h"
#include "embree/integrators/forward_photon_source.h"
#include "embree/integrators/photon_scattering.h"

namespace tarn::embree {

void trace_flux_surface_photon(const FluxRun& run, int64_t photon_index, FluxTallies& tallies, ForwardPhoton& photon) {
    RNG rng;
    if (!sample_forward_photon_source(*run.scene, photon_index, run.bands, rng, photon, run.extent_x(),
                                      run.extent_y(), run.area_per_photon, run.prob_sun))
        return;
    float3 origin = photon.position, direction = photon.direction;
    int32_t depth = 0, wraps = 0;
    FluxPath path;
    const RepetitionSettings& tile = run.scene->repetition();
    const ClosureSceneView& view = run.closures;
    while (depth < run.max_depth) {
        const backend::RayHit hit = run.scene->trace_ray(origin, direction, 1e-4f, 1e30f, false);
        if (hit.hit) {
            path.record_event(run, tallies, photon, run.cell_of(hit.position));
            // A hit without a valid material absorbs the photon.
            if (hit.material_id < 0 || hit.material_id >= view.material_count) return;
            if (!scatter_photon_at_surface(view, view.materials[hit.material_id], hit,
                                           photon_surface_frame(hit.normal, direction), rng, photon.weights,
                                           run.rr_depth, origin, direction, depth))
                return;
            continue;
        }
        if (photon.periodic && wraps < photon.repetitions &&
            wrap_through_tile(origin, direction, tile.scene_x_size, tile.scene_y_size)) {
            ++wraps;
            continue;
        }
        path.record_escape(run, tallies, photon, depth);
        return;
    }
}

}  // namespace tarn::embree
