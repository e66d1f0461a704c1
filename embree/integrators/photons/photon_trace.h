#pragma once
// One photon of a forward or flux run, from its source to its end: from
// surface hit to surface hit (wrapping through the periodic tile) in scenes
// without turbid media, event by event through surfaces, medium boundaries,
// tile exits and leaf collisions in scenes with them. The control flow is
// the same for both runs; what they tally at each event is the `Tally`:
//
//   std::vector<double>& incident()      power entering the scene (turbid runs)
//   void begin(const ForwardPhoton&, const transport::ActiveTurbidMedia* media)   media null without a walk
//   PhotonMediaView observe(const transport::TransportEvent&, transport::ActiveTurbidMedia& active,
//                           const float3& direction)              before a turbid event is handled
//   void enter(const transport::TransportEvent&, const transport::ActiveTurbidMedia& active)   a boundary
//   void rewrapped(const transport::ActiveTurbidMedia& active)      new media found after a wrap or move back
//   bool surface(ForwardPhoton&, RNG&, const backend::RayHit&, const PhotonMediaView*,
//                float3& origin, float3& direction, int32_t& depth)      absorb, tally, scatter
//   bool leaf(ForwardPhoton&, RNG&, const transport::TransportEvent&, const PhotonMediaView&,
//             float3& origin, float3& direction, int32_t& depth)
//   void escape(const ForwardPhoton&, const float3& direction, int32_t depth)
//
// surface and leaf return false when the photon ends there (with the
// photon's fault set when it could not be followed). No virtual calls.

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/sampling/periodic_tiling.h"
#include "common/transport/transport_events.h"
#include "common/transport/transport_fault.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/photons/forward_brf_view.h"
#include "embree/integrators/photons/forward_photon_source.h"
#include "embree/integrators/photons/photon_batches.h"
#include "embree/integrators/photons/photon_boundary_events.h"
#include "embree/integrators/photons/photon_run.h"

namespace tarn::embree {

template <class Tally>
uint32_t trace_surface_photon(const PhotonRun& run, int64_t photon_index, ForwardPhoton& photon, Tally& tally) {
    RNG rng;
    if (!sample_forward_photon_source(*run.scene, photon_index, run.bands, rng, photon, run.extent_x, run.extent_y,
                                      run.area_per_photon, run.prob_sun))
        return 0;
    float3 origin = photon.position, direction = photon.direction;
    int32_t depth = 0, wraps = 0;
    tally.begin(photon, nullptr);
    const transport::TurbidSceneTables& t = run.tables;
    while (depth < run.max_depth) {
        const backend::RayHit hit = run.scene->trace_ray(origin, direction, kRayTMin, kRayTMax, false);
        if (hit.hit) {
            if (!tally.surface(photon, rng, hit, nullptr, origin, direction, depth)) return photon.fault;
            continue;
        }
        if (photon.periodic && wraps < photon.repetitions &&
            wrap_through_tile(origin, direction, t.tile_width, t.tile_height)) {
            ++wraps;
            continue;
        }
        tally.escape(photon, direction, depth);
        return 0;
    }
    return 0;
}

template <class Tally>
uint32_t trace_turbid_photon(const PhotonRun& run, int64_t photon_index, ForwardPhoton& photon, Tally& tally) {
    using transport::TransportEventKind;
    RNG rng;
    EmbreeTurbidWalk walk(run.query, run.tables, transport::kEventWalk, {}, {});
    if (!start_turbid_photon(*run.scene, photon_index, run.bands, rng, photon, run.extent_x, run.extent_y,
                             run.area_per_photon, run.prob_sun, walk, tally.incident()))
        return photon.fault;
    int32_t depth = 0, crossings = 0;
    tally.begin(photon, &walk.active);
    while (depth < run.max_depth) {
        const transport::TransportEvent event = transport::next_transport_event(walk, rng);
        const PhotonMediaView media = tally.observe(event, walk.active, walk.direction);
        switch (event.kind) {
            case TransportEventKind::collision:
                if (!tally.leaf(photon, rng, event, media, walk.origin, walk.direction, depth)) return photon.fault;
                walk.move_back_into_tile();
                if (walk.fault != 0) return walk.fault;
                break;
            case TransportEventKind::tile_exit:
            case TransportEventKind::medium_boundary: {
                if (event.kind == TransportEventKind::medium_boundary) tally.enter(event, walk.active);
                bool moved_back = false;
                if (!pass_photon_boundary(walk, event, crossings, moved_back)) return walk.fault;
                if (event.kind == TransportEventKind::tile_exit || moved_back) tally.rewrapped(walk.active);
                break;
            }
            case TransportEventKind::escape: tally.escape(photon, walk.direction, depth); return 0;
            case TransportEventKind::surface:
                if (!tally.surface(photon, rng, event.hit, &media, walk.origin, walk.direction, depth))
                    return photon.fault;
                break;
        }
    }
    return 0;
}

// The photon's fault word: 0, or why it could not be followed
// (transport_fault.h); its tallies are then incomplete.
template <class Tally>
uint32_t trace_photon(const PhotonRun& run, int64_t photon_index, ForwardPhoton& photon, Tally& tally) {
    return run.turbid ? trace_turbid_photon(run, photon_index, photon, tally)
                      : trace_surface_photon(run, photon_index, photon, tally);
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
    run_photon_batches(num_photons, run.threads, progress, run.start, [&](int t, int64_t index) {
        const auto w = static_cast<std::size_t>(t);
        Tally tally(run, tallies[w]);
        if (const uint32_t fault = trace_photon(run, index, photons[w].photon, tally))
            transport::raise_transport_fault(fault);
    });
    return tallies;
}

}  // namespace tarn::embree
