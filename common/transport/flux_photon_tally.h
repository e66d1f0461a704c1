#pragma once
// What a flux photon tallies (photon_trace.h): where its power arrives
// (downwelling) and leaves (upwelling) on the map, and in turbid runs the
// power absorbed per cell, element and medium, by the terrain and escaping.
// The power arriving in a cell is downwelling there, and the same power
// counts as upwelling of the cell the photon last left.
//
// Run: bands, rr_depth, turbid, terrain_instance_id, primitives, max_bounces,
//      closures, tables, cell_of(position) (iy * nx + ix, -1 outside the map)
// Photon: weights[b], power, from_sun

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/ray.h"
#include "common/sampling/pcg32.h"
#include "common/scene/table_entry.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/photon_scattering.h"
#include "common/transport/photon_tally_buffer.h"
#include "common/transport/transport_events.h"

namespace tarn::transport {

// A flux run's tally buffers; an inactive one is a tally the run does not keep.
template <class Buffer>
struct FluxTallyBuffers {
    Buffer downwelling, upwelling, downwelling_direct, downwelling_diffuse;
    Buffer grid, grid_direct, grid_diffuse, leaf_primitive, leaf_medium, terrain, escaped, incident;
};

// What one photon's path has recorded so far.
class FluxPath {
public:
    // An event (surface hit or leaf collision) at `cell` (-1 outside the map):
    // recorded as downwelling while the run's max_bounces allows, with the
    // photon's power also counted as upwelling of the previous, different cell.
    template <class Run, class Buffers, class Photon>
    TARN_HOST_DEVICE void record_event(const Run& run, const Buffers& t, const Photon& photon, int32_t cell) noexcept {
        if (cell < 0) {
            previous_cell_ = -1;
            return;
        }
        if (run.max_bounces == 0 || recorded_ < run.max_bounces) {
            const auto& split = photon.from_sun ? t.downwelling_direct : t.downwelling_diffuse;
            const int64_t bands = run.bands;
            const int64_t here = static_cast<int64_t>(cell) * bands;
            const bool left_a_cell = previous_cell_ >= 0 && previous_cell_ != cell;
            const int64_t before = left_a_cell ? static_cast<int64_t>(previous_cell_) * bands : 0;
            for (int64_t b = 0; b < bands; ++b) {
                const double v = photon.weights[b] * photon.power;
                if (!(v > 0.0)) continue;
                t.downwelling.add(here + b, v);
                if (split.active()) split.add(here + b, v);
                if (left_a_cell) t.upwelling.add(before + b, v);
            }
            ++recorded_;
        }
        previous_cell_ = cell;
    }
    // The photon leaves the scene after `depth` scatterings: upwelling of the
    // cell it last left.
    template <class Run, class Buffers, class Photon>
    TARN_HOST_DEVICE void record_escape(const Run& run, const Buffers& t, const Photon& photon,
                                        int32_t depth) const noexcept {
        if (depth <= 0 || previous_cell_ < 0) return;
        const int64_t bands = run.bands;
        const int64_t before = static_cast<int64_t>(previous_cell_) * bands;
        for (int64_t b = 0; b < bands; ++b) {
            const double v = photon.weights[b] * photon.power;
            if (v > 0.0) t.upwelling.add(before + b, v);
        }
    }

private:
    int32_t recorded_ = 0;
    int32_t previous_cell_ = -1;
};

// The flux run's Tally for trace_surface_photon / trace_turbid_photon.
template <class Run, class Buffer, class Photon, class MediaView>
class FluxPhotonTally {
public:
    using Buffers = FluxTallyBuffers<Buffer>;

    TARN_HOST_DEVICE FluxPhotonTally(const Run& run, const Buffers& tallies) noexcept : run_(run), t_(tallies) {}

    TARN_HOST_DEVICE Buffer incident() const noexcept { return t_.incident; }
    TARN_HOST_DEVICE void begin(const Photon&, const ActiveTurbidMedia*) noexcept {}
    TARN_HOST_DEVICE MediaView observe(const TransportEvent&, ActiveTurbidMedia&, const float3&) noexcept {
        return {};
    }
    TARN_HOST_DEVICE void enter(const TransportEvent&, const ActiveTurbidMedia&) noexcept {}
    TARN_HOST_DEVICE void rewrapped(const ActiveTurbidMedia&) noexcept {}

    // A surface hit: recorded, in turbid runs absorbed (the terrain anywhere,
    // other instances inside the map), then scattered; a hit without a valid
    // material absorbs the photon entirely.
    TARN_HOST_DEVICE bool surface(Photon& photon, RNG& rng, const backend::RayHit& hit, const MediaView*,
                                  float3& origin, float3& direction, int32_t& depth) {
        const ClosureSceneView& view = run_.closures;
        const int32_t cell = run_.cell_of(hit.position);
        path_.record_event(run_, t_, photon, cell);
        const bool valid = table_has_entry(hit.material_id, view.material_count);
        const MaterialData* m = valid ? &view.materials[hit.material_id] : nullptr;
        surface::RegisteredSurfaceVertex site(view, m, hit.is_back_face, &hit, nullptr, -1);
        if (run_.turbid) {
            const int64_t bands = run_.bands;
            const bool terrain = hit.instance_id == run_.terrain_instance_id;
            int64_t primitive = -1;
            if (!terrain && hit.instance_id >= 0 && table_has_entry(hit.global_primitive_id, run_.primitives))
                primitive = hit.global_primitive_id;
            for (int32_t b = 0; b < run_.bands; ++b) {
                const float albedo = site.albedo(b);
                const double a = absorbed_power(photon.weights[b], photon.power, albedo);
                if (!(a > 0.0)) continue;
                if (terrain) {
                    add_kept(t_.terrain, b, a);
                    continue;
                }
                if (cell < 0) continue;
                add_vegetation(photon, cell * bands + b, a);
                if (primitive >= 0) add_kept(t_.leaf_primitive, primitive * bands + b, a);
            }
        }
        if (m == nullptr) return false;
        return scatter_photon_at_surface(view, *m, hit, photon_surface_frame(hit.normal, direction), site, rng,
                                         &photon.weights[0], &photon.starts[0], run_.bands, run_.rr_depth, origin,
                                         direction, depth);
    }

    // A collision with a leaf of medium `event.medium`: recorded like a
    // surface hit, absorbed inside the map, then scattered by the medium's
    // leaf material.
    TARN_HOST_DEVICE bool leaf(Photon& photon, RNG& rng, const TransportEvent& event, const MediaView&,
                               float3& origin, float3& direction, int32_t& depth) {
        const PhotonLeafMedium leaf_medium = photon_leaf_medium(run_.tables, run_.closures, event.medium);
        if (leaf_medium.material == nullptr) return false;
        const ClosureSceneView& view = run_.closures;
        const MaterialData& m = *leaf_medium.material;
        const int32_t medium = event.medium;
        const float3 p = event.position;
        const int32_t cell = run_.cell_of(p);
        path_.record_event(run_, t_, photon, cell);
        const PhotonLeaf leaf = sample_photon_leaf(leaf_medium.medium->leaf_angle_type, direction, rng);
        surface::RegisteredSurfaceVertex site = photon_leaf_site(view, m, leaf, p, event.boundary_key);
        if (cell >= 0) {
            const int64_t bands = run_.bands;
            for (int32_t b = 0; b < run_.bands; ++b) {
                const float albedo = site.albedo(b);
                const double a = absorbed_power(photon.weights[b], photon.power, albedo);
                if (!(a > 0.0)) continue;
                add_vegetation(photon, cell * bands + b, a);
                add_kept(t_.leaf_medium, medium * bands + b, a);
            }
        }
        return scatter_photon_at_leaf(view, m, p, event.boundary_key, leaf, site, rng, &photon.weights[0],
                                      &photon.starts[0], run_.bands, run_.rr_depth, origin, direction, depth);
    }

    TARN_HOST_DEVICE void escape(const Photon& photon, const float3&, int32_t depth) noexcept {
        path_.record_escape(run_, t_, photon, depth);
        for (int32_t b = 0; b < run_.bands; ++b) {
            const double v = photon.weights[b] * photon.power;
            if (v > 0.0) add_kept(t_.escaped, b, v);
        }
    }

private:
    // Vegetation absorption inside the map, split by the photon's source.
    TARN_HOST_DEVICE void add_vegetation(const Photon& photon, int64_t element, double value) const noexcept {
        add_kept(t_.grid, element, value);
        add_kept(photon.from_sun ? t_.grid_direct : t_.grid_diffuse, element, value);
    }

    const Run& run_;
    Buffers t_;
    FluxPath path_;
};

}  // namespace tarn::transport
