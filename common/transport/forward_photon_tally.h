#pragma once
// What a forward photon tallies (photon_trace.h): absorbed power per grid
// cell and layer, leaf and medium, the reflection toward the BRF directions,
// the budget; and, for a sun photon before its first scattering, the media it
// came through, which its reflections share leaf gaps with (the hotspot).
//
// Run: bands, rr_depth, turbid, terrain_instance_id, num_brf_dirs,
//      brf_directions (triples), brf_units[j] (turbid runs), closures, tables,
//      cell_index(position) (grid entry without the band, forward_grid_cell.h)
// Photon: weights[b], power, from_sun, fault
// Brf: the way out toward a BRF direction, Brf(run, media, origin, direction,
//      lead_in) (the media counted from lead_in behind the origin), with
//      blocked(), fault(), transmittance(band)

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_math.h"
#include "common/media/optical_turbid_medium_data.h"
#include "common/sampling/medium_lead_in.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/ray_offset.h"
#include "common/scene/table_entry.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/photon_scattering.h"
#include "common/transport/photon_tally_buffer.h"
#include "common/transport/transport_events.h"
#include "common/transport/turbid_scene_tables.h"

namespace tarn::transport {

// The media around a photon of a turbid run.
struct PhotonMediaView {
    const ActiveTurbidMedia* active = nullptr;
    // A sun photon before its first scattering: the media it came through,
    // with the length inside each; null afterwards and for sky photons.
    const ActiveTurbidMedia* first_flight = nullptr;
    float3 toward_source{0.0f, 0.0f, 1.0f};  // back along the photon's way in
};

// A sun photon before its first scattering is the forward twin of the
// backward camera ray: the vegetation it crosses, with the length inside each
// medium, is what its reflection toward a BRF direction shares leaf gaps with.
struct FirstFlight {
    bool on = false;
    ActiveTurbidMedia seen;

    TARN_HOST_DEVICE void travel(ActiveTurbidMedia& active, float length) noexcept {
        if (on) travel_observed(active, seen, length);
    }
    // A vegetation medium entered through its boundary. A ninth medium ends
    // the correlation, not the photon.
    TARN_HOST_DEVICE void enter(const TurbidSceneTables& tables, const ActiveTurbidMedia& active,
                                const TransportEvent& event) noexcept {
        const int32_t key = event.boundary_key;
        const OpticalTurbidMediumData* m = tables.medium(event.medium);
        if (!on || m == nullptr || m->medium_kind == kHomogeneousMediumKind || active.contains_instance(key) ||
            seen.contains_instance(key))
            return;
        if (!seen.toggle(event.medium, key)) on = false;
    }
    // The media found around the photon after a wrap.
    TARN_HOST_DEVICE void wrapped(const ActiveTurbidMedia& active) noexcept {
        if (on && !observe_media(seen, active)) on = false;
    }
};

// A forward run's tally buffers; an inactive one is a tally the run does not keep.
template <class Buffer>
struct ForwardTallyBuffers {
    Buffer grid, grid_direct, grid_diffuse, medium, escaped, incident, brf, albedo, terrain;
    Buffer leaf;  // per triangle and band, with per-leaf tallies
};

// The forward run's Tally for trace_surface_photon / trace_turbid_photon.
template <class Run, class Buffer, class Photon, class Brf>
class ForwardPhotonTally {
public:
    using Buffers = ForwardTallyBuffers<Buffer>;

    TARN_HOST_DEVICE ForwardPhotonTally(const Run& run, const Buffers& tallies) noexcept : run_(run), t_(tallies) {}

    TARN_HOST_DEVICE Buffer incident() const noexcept { return t_.incident; }
    TARN_HOST_DEVICE void begin(const Photon& photon, const ActiveTurbidMedia* media) noexcept {
        if (media == nullptr) return;
        flight_.on = photon.from_sun && t_.brf.active();
        flight_.seen = *media;
    }
    TARN_HOST_DEVICE PhotonMediaView observe(const TransportEvent& event, ActiveTurbidMedia& active,
                                             const float3& direction) noexcept {
        if (event.kind != TransportEventKind::escape) flight_.travel(active, event.distance);
        return {&active, flight_.on ? &flight_.seen : nullptr, -direction};
    }
    TARN_HOST_DEVICE void enter(const TransportEvent& event, const ActiveTurbidMedia& active) noexcept {
        flight_.enter(run_.tables, active, event);
    }
    TARN_HOST_DEVICE void rewrapped(const ActiveTurbidMedia& active) noexcept { flight_.wrapped(active); }

    // Deposits the absorbed power (grid, leaf or terrain), sends the
    // reflection toward the BRF directions and scatters the photon; false
    // when it ends there (with the photon's fault set when a way out toward a
    // BRF direction could not be followed). Grid absorption also goes to
    // grid_direct or grid_diffuse by the photon's source when the run keeps
    // them. `media` (turbid runs only, else null): reflections pass through
    // the media.
    // Out of line on the device, as leaf(): the walk's frame holds neither's
    // locals, and its call chain takes the larger of the two, not both.
    TARN_HOST_DEVICE TARN_DEVICE_NOINLINE bool surface(Photon& photon, RNG& rng, const backend::RayHit& hit,
                                                       const PhotonMediaView* media, float3& origin, float3& direction,
                                                       int32_t& depth) {
        if (media != nullptr) flight_.on = false;
        const ClosureSceneView& view = run_.closures;
        // A hit without a material is a black surface: it absorbs the whole photon.
        const bool known = table_has_entry(hit.material_id, view.material_count);
        const MaterialData* m = known ? &view.materials[hit.material_id] : nullptr;
        const PhotonSurfaceFrame local = photon_surface_frame(hit.normal, direction);
        const Frame& frame = local.frame;
        const float3& wo = local.wo;
        surface::RegisteredSurfaceVertex site(view, m, hit.is_back_face, &hit, nullptr, -1);
        const bool terrain = run_.terrain_instance_id >= 0 && hit.instance_id == run_.terrain_instance_id;
        const int64_t cell = terrain ? 0 : run_.cell_index(hit.position);
        for (int32_t b = 0; b < run_.bands; ++b) {
            const float a = site.albedo(b);
            const double p = (1.0 - a) * photon.weights[b] * photon.power;
            if (!(p > 0.0)) continue;
            if (terrain) {
                add_kept(t_.terrain, b, p);
                continue;
            }
            const int64_t g = cell * run_.bands + b;
            add_kept(t_.grid, g, p);
            add_kept(photon.from_sun ? t_.grid_direct : t_.grid_diffuse, g, p);
            if (t_.leaf.active() && hit.global_primitive_id >= 0) {
                const int64_t k = static_cast<int64_t>(hit.global_primitive_id) * run_.bands + b;
                if (table_has_entry(k, static_cast<int64_t>(t_.leaf.size))) t_.leaf.add(k, p);
            }
        }
        if (m == nullptr) return false;
        if (t_.brf.active()) {
            for (int32_t j = 0; j < run_.num_brf_dirs; ++j) {
                const float3 d = media != nullptr ? run_.brf_units[j]
                                                  : float3{run_.brf_directions[3 * j], run_.brf_directions[3 * j + 1],
                                                           run_.brf_directions[3 * j + 2]};
                if (d.z <= 0.0f) continue;
                const float3 g = dot(hit.geometric_normal, d) < 0.0f ? -hit.geometric_normal : hit.geometric_normal;
                const float c = dot(hit.normal, d);
                if (std::fabs(c) < 1e-6f) continue;
                const float3 off = offset_ray_origin(hit.position, hit.position_error, g, d);
                const Brf way_out(run_, media, off, d, medium_lead_in(hit.position, off, g, d));
                if (way_out.blocked() && way_out.fault() == 0) continue;
                const float3 wi = frame.to_local(d);
                if (!way_out.blocked()) tally_brf(photon, j, c, way_out, site, wo, wi);
                if (way_out.fault() != 0) {
                    photon.fault = way_out.fault();
                    return false;
                }
            }
        }
        return scatter_photon_at_surface(view, *m, hit, local, site, rng, &photon.weights[0], &photon.starts[0],
                                         run_.bands, run_.rr_depth, origin, direction, depth);
    }

    // A leaf collision at p in medium m: absorption into the grid and the
    // medium, reflection toward the BRF directions, then scattering by the
    // medium's leaf material.
    TARN_HOST_DEVICE TARN_DEVICE_NOINLINE bool leaf(Photon& photon, RNG& rng, const TransportEvent& event,
                                                    const PhotonMediaView& media, float3& origin, float3& direction,
                                                    int32_t& depth) {
        flight_.on = false;
        const PhotonLeafMedium leaf_medium = photon_leaf_medium(run_.tables, run_.closures, event.medium);
        if (leaf_medium.material == nullptr) return false;
        const MaterialData& m = *leaf_medium.material;
        const PhotonLeaf leaf = sample_photon_leaf(leaf_medium.medium->leaf_angle_type, direction, rng);
        const float3 p = event.position;
        surface::RegisteredSurfaceVertex site = photon_leaf_site(run_.closures, m, leaf, p, event.boundary_key);
        const int64_t cell = run_.cell_index(p);
        for (int32_t b = 0; b < run_.bands; ++b) {
            const float a = site.albedo(b);
            const double value = absorbed_power(photon.weights[b], photon.power, a);
            if (!(value > 0.0)) continue;
            const int64_t g = cell * run_.bands + b;
            add_kept(t_.grid, g, value);
            add_kept(photon.from_sun ? t_.grid_direct : t_.grid_diffuse, g, value);
            add_kept(t_.medium, static_cast<int64_t>(event.medium) * run_.bands + b, value);
        }
        if (t_.brf.active() && !leaf_brf(photon, site, leaf, event, media)) return false;
        return scatter_photon_at_leaf(run_.closures, m, p, event.boundary_key, leaf, site, rng, &photon.weights[0],
                                      &photon.starts[0], run_.bands, run_.rr_depth, origin, direction, depth);
    }

    TARN_HOST_DEVICE void escape(const Photon& photon, const float3& direction, int32_t) noexcept {
        for (int32_t b = 0; b < run_.bands; ++b) {
            const double v = photon.weights[b] * photon.power;
            if (!(v > 0.0)) continue;
            add_kept(t_.escaped, b, v);
            if (direction.z > 0.0f) add_kept(t_.albedo, b, v);
        }
    }

private:
    // Adds the photon's weight sent toward BRF direction `j` to the brf
    // tally, for every band: bsdf(band) * |cosine| * transmittance * weight * power.
    // Out of line on the device: folded into surface() and leaf() it costs
    // their frames more than its own frame adds.
    TARN_HOST_DEVICE TARN_DEVICE_NOINLINE void tally_brf(const Photon& photon, int32_t j, float cosine,
                                                         const Brf& way_out, surface::RegisteredSurfaceVertex& site,
                                                         const float3& wo, const float3& wi) {
        for (int32_t k = 0; k < run_.bands; ++k) {
            const float f = site.evaluate(k, wo, wi, false);
            double value = f * photon.weights[k] * std::fabs(cosine) * photon.power;
            if (run_.turbid) value *= way_out.transmittance(k);
            if (value > 0.0) t_.brf.add(static_cast<int64_t>(j) * run_.bands + k, value);
        }
    }

    // The leaf's reflection and transmission toward every BRF direction.
    // False with the photon's fault set when a way out could not be followed.
    TARN_HOST_DEVICE bool leaf_brf(Photon& photon, surface::RegisteredSurfaceVertex& site, const PhotonLeaf& leaf,
                                   const TransportEvent& event, const PhotonMediaView& media) {
        const float3& p = event.position;
        for (int32_t j = 0; j < run_.num_brf_dirs; ++j) {
            const float3 d = run_.brf_units[j];
            if (d.z <= 0.0f) continue;
            const float3 wi = leaf.local.frame.to_local(d);
            if (!(std::fabs(wi.z) > 0.0f)) continue;
            const Brf way_out(run_, &media, p, d, 0.0f);
            if (way_out.blocked()) {
                if (way_out.fault() == 0) continue;
                photon.fault = way_out.fault();
                return false;
            }
            tally_brf(photon, j, wi.z, way_out, site, leaf.local.wo, wi);
            if (way_out.fault() != 0) {
                photon.fault = way_out.fault();
                return false;
            }
        }
        return true;
    }

    const Run& run_;
    Buffers t_;
    FirstFlight flight_;
};

}  // namespace tarn::transport
