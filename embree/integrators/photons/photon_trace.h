#pragma once
// The CPU side of a forward or flux run's photons: the scene they start from
// and are traced in, and the batches over the run's workers. The photon's
// path itself is transport::trace_surface_photon / trace_turbid_photon
// (common/transport/photon_trace.h); the `Tally` is ForwardPhotonTally or
// FluxPhotonTally.

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/sampling/periodic_tiling.h"
#include "common/transport/photon_trace.h"
#include "common/transport/transport_events.h"
#include "common/transport/transport_fault.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/integrators/photons/forward_brf_view.h"
#include "embree/integrators/photons/forward_photon_source.h"
#include "embree/integrators/photons/photon_batches.h"
#include "embree/integrators/photons/photon_run.h"

namespace tarn::embree {

// The photons' source and rays in the run's scene.
struct EmbreePhotonSource {
    const PhotonRun& run;

    bool emit(int64_t photon_index, RNG& rng, ForwardPhoton& photon) const {
        return sample_forward_photon_source(run.rays.scene(), photon_index, run.bands, rng, photon, run.extent_x,
                                            run.extent_y, run.area_per_photon, run.prob_sun);
    }
    backend::RayHit closest(const float3& origin, const float3& direction, float t_min) const {
        return run.rays.trace_ray(origin, direction, t_min, kRayTMax, false);
    }
    int32_t max_depth() const noexcept { return run.max_depth; }
    float tile_width() const noexcept { return run.tables.tile_width; }
    float tile_height() const noexcept { return run.tables.tile_height; }
    float scene_min_z() const noexcept { return run.tables.min_z; }
    float scene_max_z() const noexcept { return run.tables.max_z; }
    const WalkStop& walk_stop() const noexcept { return run.rays.walk_stop(); }
};

// The photon's fault word: 0, or why it could not be followed
// (transport_fault.h); its tallies are then incomplete.
template <class Tally>
uint32_t trace_photon(const PhotonRun& run, int64_t photon_index, ForwardPhoton& photon, Tally& tally) {
    const EmbreePhotonSource source{run};
    RNG rng;
    if (!run.turbid)
        return transport::trace_surface_photon<backend::RayHit>(source, photon_index, run.bands, photon, rng, tally);
    EmbreeTurbidWalk walk(run.query, run.tables, transport::kEventWalk, {}, {});
    return transport::trace_turbid_photon(source, photon_index, run.bands, photon, walk, rng, tally);
}

// Every photon of a run, from now on (run.start), in batches over the run's
// workers: each worker tallies into its own `Tallies` (made by
// Tallies::for_run) through a `Tally` over it; the first fault of a photon
// is raised once the workers stopped. Returns the workers' tallies.
template <class Tally, class Tallies, class Run>
std::vector<Tallies> trace_photons(Run& run, int64_t num_photons, const ProgressCallback& progress) {
    run.start = std::chrono::system_clock::now();
    std::vector<Tallies> tallies(static_cast<std::size_t>(run.threads), Tallies::for_run(run));
    std::vector<WorkerPhoton> photons(static_cast<std::size_t>(run.threads));
    // The surface walks trace the run's rays, the turbid walks its query's.
    run_photon_batches(num_photons, run.threads, progress, run.start, {&run.rays, &run.query.rays},
                       [&](int t, int64_t index) {
                           const auto w = static_cast<std::size_t>(t);
                           Tally tally(run, tallies[w]);
                           if (const uint32_t fault = trace_photon(run, index, photons[w].photon, tally))
                               transport::raise_transport_fault(fault);
                       });
    return tallies;
}

}  // namespace tarn::embree
