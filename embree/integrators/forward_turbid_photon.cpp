// A forward photon through a scene with turbid vegetation: event by event
// through surfaces, medium boundaries, tile exits and leaf collisions.
#include <cmath>

#include "common/closures/registered_surface_albedo.h"
#include "common/geometry/vector_math.h"
#include "common/surfaces/registered_surface_entries.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/forward_brf_view.h"
#include "embree/integrators/forward_photon_source.h"
#include "embree/integrators/forward_photons.h"
#include "embree/integrators/forward_surface_hit.h"
#include "embree/integrators/photon_boundary_events.h"

namespace tarn::embree {
namespace {

using transport::ActiveTurbidMedia;
using transport::TransportEvent;
using transport::TransportEventKind;

// A sun photon before its first scattering is the forward twin of the
// backward camera ray: the vegetation it crosses, with the length inside each
// medium, is what its reflection toward a BRF direction shares leaf gaps with.
struct FirstFlight {
    bool on = false;
    ActiveTurbidMedia seen;

    void travel(ActiveTurbidMedia& active, float length) noexcept {
        if (on) travel_observed(active, seen, length);
    }
    // A vegetation medium entered through its boundary. A ninth medium ends
    // the correlation, not the photon.
    void enter(const EmbreeSceneManager& scene, const ActiveTurbidMedia& active, const TransportEvent& event) {
        const int32_t key = event.boundary_key;
        if (!on || scene.optical_turbid_medium(event.medium).medium_kind == kHomogeneousMediumKind ||
            active.contains_instance(key) || seen.contains_instance(key))
            return;
        if (!seen.toggle(event.medium, key)) on = false;
    }
    // The media found around the photon after a wrap.
    void wrapped(const ActiveTurbidMedia& active) noexcept {
        if (on && !observe_media(seen, active)) on = false;
    }
};

// The leaf's reflection and transmission toward every BRF direction.
void leaf_brf(const ForwardRun& run, ForwardTallies& tallies, const ForwardPhoton& photon, const MaterialData& m,
              const PhotonLeaf& leaf, const TransportEvent& event, const PhotonMediaView& media) {
    const float3& p = event.position;
    for (int32_t j = 0; j < run.num_brf_dirs; ++j) {
        const float3 d = run.brf_units[static_cast<std::size_t>(j)];
        if (d.z <= 0.0f) continue;
        const float3 wi = leaf.local.frame.to_local(d);
        if (!(std::fabs(wi.z) > 0.0f)) continue;
        const BrfView way_out(run, &media, p + 2e-4f * d, d);
        if (way_out.blocked()) continue;
        tally_brf_direction(run, tallies, photon.weights, photon.power, j, wi.z, way_out, [&](int32_t k) {
            return surface::embree::evaluate_registered_surface(run.closures, m, k, leaf.local.wo, wi, leaf.back,
                                                                false, nullptr, &p, event.boundary_key);
        });
    }
}

// A leaf collision at p in medium m: absorption into the grid and the medium,
// reflection toward the BRF directions, then scattering by the medium's leaf
// material. False when the photon ends.
bool leaf_collision(const ForwardRun& run, ForwardTallies& tallies, ForwardPhoton& photon, RNG& rng,
                    const TransportEvent& event, const PhotonMediaView& media, float3& origin, float3& direction,
                    int32_t& depth) {
    const PhotonLeafMedium leaf_medium = photon_leaf_medium(*run.scene, run.closures, event.medium);
    if (leaf_medium.material == nullptr) return false;
    const MaterialData& m = *leaf_medium.material;
    const PhotonLeaf leaf = sample_photon_leaf(leaf_medium.medium->leaf_angle_type, direction, rng);
    const float3 p = event.position;
    const int64_t cell = run.cell_index(p);
    for (int32_t b = 0; b < run.bands; ++b) {
        const float a = registered_surface_albedo(run.closures, m, b, leaf.back, nullptr, &p, event.boundary_key);
        const double value = photon.absorbed(b, a);
        if (!(value > 0.0)) continue;
        const int64_t g = cell * run.bands + b;
        add_to(tallies.grid, g, value);
        add_to(photon.from_sun ? tallies.grid_direct : tallies.grid_diffuse, g, value);
        add_to(tallies.medium, static_cast<int64_t>(event.medium) * run.bands + b, value);
    }
    if (!tallies.brf.empty()) leaf_brf(run, tallies, photon, m, leaf, event, media);
    return scatter_photon_at_leaf(run.closures, m, p, event.boundary_key, leaf, rng, photon.weights, run.rr_depth,
                                  origin, direction, depth);
}

}  // namespace

void trace_forward_turbid_photon(const ForwardRun& run, int64_t photon_index, ForwardTallies& tallies,
                                 ForwardPhoton& photon) {
    using transport::TransportEventKind;
    RNG rng;
    EmbreeTurbidWalk walk(run.query, run.tables, transport::kEventWalk, {}, {});
    if (!start_turbid_photon(*run.scene, photon_index, run.bands, rng, photon, run.nx * run.cx, run.ny * run.cy, run.area_per_photon,
                             run.prob_sun, walk, tallies.incident))
        return;
    ActiveTurbidMedia& active = walk.active;
    float3 &origin = walk.origin, &direction = walk.direction;
    int32_t depth = 0, crossings = 0;
    FirstFlight flight;
    flight.on = photon.from_sun && !tallies.brf.empty();
    flight.seen = active;
    while (depth < run.max_depth) {
        const TransportEvent event = transport::next_transport_event(walk, rng);
        if (event.kind != TransportEventKind::escape) flight.travel(active, event.distance);
        const PhotonMediaView media{&active, flight.on ? &flight.seen : nullptr, -direction};
        switch (event.kind) {
            case TransportEventKind::collision:
                flight.on = false;
                if (!leaf_collision(run, tallies, photon, rng, event, media, origin, direction, depth)) return;
                keep_walk_in_tile(walk);
                break;
            case TransportEventKind::tile_exit:
            case TransportEventKind::medium_boundary: {
                if (event.kind == TransportEventKind::medium_boundary) flight.enter(*run.scene, active, event);
                bool moved_back = false;
                if (!pass_photon_boundary(walk, event, crossings, moved_back)) return;
                if (event.kind == TransportEventKind::tile_exit || moved_back) flight.wrapped(active);
                break;
            }
            case TransportEventKind::escape:
                for (int32_t b = 0; b < run.bands; ++b) {
                    const double v = photon.weights[b] * photon.power;
                    if (!(v > 0.0)) continue;
                    add_to(tallies.escaped, b, v);
                    if (direction.z > 0.0f) add_to(tallies.albedo, b, v);
                }
                return;
            case TransportEventKind::surface:
                flight.on = false;
                if (!forward_surface_hit(run, tallies, photon, rng, event.hit, origin, direction, depth, &media))
                    return;
                break;
        }
    }
}

}  // namespace tarn::embree
