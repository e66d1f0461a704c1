/*
 * Books a forward photon's absorption, its reflection toward the BRF directions and its escape.
 * For a sun photon in a run with BRF directions it also keeps, until the first surface or leaf
 * event, the media passed on the way in, so that the way out can share their leaf gaps. The calls
 * follow the photon: begin sets this state up, enter and observe keep it current, and surface or
 * leaf switches it off.
 */
#include "embree/integrators/photons/forward_photon_tally.h"

#include <cmath>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/surfaces/registered_surface_entries.h"
#include "embree/integrators/photons/forward_surface_hit.h"
#include "common/transport/photon_scattering.h"

namespace tarn::embree {
namespace {

// The leaf's reflection and transmission toward every BRF direction. False
// with the photon's fault set when a way out could not be followed.
bool leaf_brf(const ForwardRun& run, ForwardTallies& tallies, ForwardPhoton& photon,
              surface::RegisteredSurfaceVertex& site, const transport::PhotonLeaf& leaf, const transport::TransportEvent& event,
              const PhotonMediaView& media) {
    const float3& p = event.position;
    for (int32_t j = 0; j < run.num_brf_dirs; ++j) {
        const float3 d = run.brf_units[static_cast<std::size_t>(j)];
        // A direction at or below the horizon cannot leave through the top, so nothing is added
        // for it.
        if (d.z <= 0.0f) continue;
        const float3 wi = leaf.local.frame.to_local(d);
        // A leaf seen exactly edge-on shows no area toward this direction.
        if (!(std::fabs(wi.z) > 0.0f)) continue;
        const BrfView way_out(run, &media, p + kRayStep * d, d);
        if (way_out.blocked()) {
            // Blocked without a fault is an ordinary obstacle and costs this direction alone; with
            // a fault the whole photon ends.
            if (way_out.fault() == 0) continue;
            photon.fault = way_out.fault();
            return false;
        }
        tally_brf_direction(run, tallies, photon.weights, photon.power, j, wi.z, way_out,
                            [&](int32_t k) { return site.evaluate(k, leaf.local.wo, wi, false); });
        // Asked again after the tally, because a way out that was not blocked can still fail when
        // the transmittance of a single band is worked out.
        if (way_out.fault() != 0) {
            photon.fault = way_out.fault();
            return false;
        }
    }
    return true;
}

}  // namespace

void FirstFlight::enter(const transport::TurbidSceneTables& tables, const transport::ActiveTurbidMedia& active,
                        const transport::TransportEvent& event) noexcept {
    const int32_t key = event.boundary_key;
    const OpticalTurbidMediumData* m = tables.medium(event.medium);
    // A medium already around the photon is being left, not entered, and one already in the list
    // must not be toggled a second time. Homogeneous media are passed over as well. The list thus
    // keeps media the photon has since left.
    if (!on || m == nullptr || m->medium_kind == kHomogeneousMediumKind || active.contains_instance(key) ||
        seen.contains_instance(key))
        return;
    // When the list cannot take another medium, sharing is given up for this photon instead of
    // going on with an incomplete list.
    if (!seen.toggle(event.medium, key)) on = false;
}

void ForwardPhotonTally::begin(const ForwardPhoton& photon, const transport::ActiveTurbidMedia* media) noexcept {
    if (media == nullptr) return;
    // The list is of use just to BRF ways out of sun photons, so sky photons and runs without
    // directions skip its upkeep.
    flight_.on = photon.from_sun && !t_.brf.empty();
    flight_.seen = *media;
}

PhotonMediaView ForwardPhotonTally::observe(const transport::TransportEvent& event,
                                            transport::ActiveTurbidMedia& active, const float3& direction) noexcept {
    // The distance is added while the active media are still those of the stretch just flown,
    // before a boundary event changes them.
    if (event.kind != transport::TransportEventKind::escape) flight_.travel(active, event.distance);
    // The view points into this tally and the caller's active media, so it is valid only as long
    // as both are. The reversed direction looks back along the way the photon came.
    return {&active, flight_.on ? &flight_.seen : nullptr, -direction};
}

bool ForwardPhotonTally::surface(ForwardPhoton& photon, RNG& rng, const backend::RayHit& hit,
                                 const PhotonMediaView* media, float3& origin, float3& direction, int32_t& depth) {
    // Switching off here affects later events. A view that observe made for this hit already holds
    // its pointer to the list, so this reflection still shares the gaps.
    if (media != nullptr) flight_.on = false;
    return forward_surface_hit(run_, t_, photon, rng, hit, origin, direction, depth, media);
}

// A leaf collision at p in medium m: absorption into the grid and the medium,
// reflection toward the BRF directions, then scattering by the medium's leaf
// material.
bool ForwardPhotonTally::leaf(ForwardPhoton& photon, RNG& rng, const transport::TransportEvent& event,
                              const PhotonMediaView& media, float3& origin, float3& direction, int32_t& depth) {
    flight_.on = false;
    const transport::PhotonLeafMedium leaf_medium = transport::photon_leaf_medium(run_.tables, run_.closures, event.medium);
    if (leaf_medium.material == nullptr) return false;
    const MaterialData& m = *leaf_medium.material;
    const transport::PhotonLeaf leaf = transport::sample_photon_leaf(leaf_medium.medium->leaf_angle_type, direction, rng);
    const float3 p = event.position;
    surface::RegisteredSurfaceVertex site = transport::photon_leaf_site(run_.closures, m, leaf, p, event.boundary_key);
    const int64_t cell = run_.cell_index(p);
    for (int32_t b = 0; b < run_.bands; ++b) {
        const float a = site.albedo(b);
        // Computed from the arriving weights, hence before the scattering call at the end, which
        // may change them.
        const double value = photon.absorbed(b, a);
        if (!(value > 0.0)) continue;
        const int64_t g = cell * run_.bands + b;
        add_to(t_.grid, g, value);
        add_to(photon.from_sun ? t_.grid_direct : t_.grid_diffuse, g, value);
        add_to(t_.medium, static_cast<int64_t>(event.medium) * run_.bands + b, value);
    }
    // A failed way out returns before scattering, leaving the fault in the photon for the caller
    // to find. The absorption added above stays in the tallies.
    if (!t_.brf.empty() && !leaf_brf(run_, t_, photon, site, leaf, event, media)) return false;
    return transport::scatter_photon_at_leaf(run_.closures, m, p, event.boundary_key, leaf, site, rng, photon.weights.data(), run_.bands,
                                  run_.rr_depth, origin, direction, depth);
}

void ForwardPhotonTally::escape(const ForwardPhoton& photon, const float3& direction, int32_t) noexcept {
    for (int32_t b = 0; b < run_.bands; ++b) {
        const double v = photon.weights[static_cast<std::size_t>(b)] * photon.power;
        if (!(v > 0.0)) continue;
        add_to(t_.escaped, b, v);
        // Power leaving sideways or downward counts as escaped but not as albedo, so albedo never
        // exceeds escaped where both are kept.
        if (direction.z > 0.0f) add_to(t_.albedo, b, v);
    }
}

}  // namespace tarn::embree
