// A flux photon through a scene with turbid vegetation: event by event through
// surfaces, medium boundaries, tile exits and leaf collisions, tallying the
// maps, the absorbed power and the budget.
#include "common/closures/registered_surface_albedo.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/flux_photons.h"
#include "embree/integrators/forward_photon_source.h"
#include "embree/integrators/forward_tallies.h"
#include "embree/integrators/photon_boundary_events.h"
#include "embree/integrators/photon_scattering.h"

namespace tarn::embree {
namespace {

using transport::TransportEvent;
using transport::TransportEventKind;

// Instance 0 is taken as the terrain: its absorption goes to the terrain tally, and a hit on it
// never counts toward a leaf primitive.
constexpr int32_t kTerrainInstance = 0;

// Vegetation absorption inside the map, split by the photon's source.
void add_vegetation(FluxTallies& t, const ForwardPhoton& photon, int64_t element, double value) noexcept {
    // `element` is cell * bands + band. The same value goes into the total and into one of the two
    // parts, so direct and diffuse add up to the grid.
    add_to(t.grid, element, value);
    add_to(photon.from_sun ? t.grid_direct : t.grid_diffuse, element, value);
}

// A surface hit: recorded, absorbed (the terrain anywhere, other instances
// inside the map), then scattered. False when the photon ends.
bool surface_event(const FluxRun& run, FluxTallies& t, ForwardPhoton& photon, FluxPath& path, RNG& rng,
                   const backend::RayHit& hit, float3& origin, float3& direction, int32_t& depth) {
    const ClosureSceneView& view = run.closures;
    const int32_t cell = run.cell_of(hit.position);
    // Recorded before any absorption, so the event sees the power that arrives, not what is left
    // after scattering.
    path.record_event(run, t, photon, cell);
    // A hit without a valid material absorbs the photon entirely.
    const bool valid = hit.material_id >= 0 && hit.material_id < view.material_count;
    const MaterialData* m = valid ? &view.materials[hit.material_id] : nullptr;
    const int64_t bands = run.bands;
    // Stays -1 unless the hit is on a non-terrain instance and its primitive id is below
    // run.primitives, which keeps the leaf_primitive index within that count.
    int64_t primitive = -1;
    if (run.turbid && hit.instance_id > kTerrainInstance && hit.global_primitive_id >= 0 &&
        hit.global_primitive_id < run.primitives)
        primitive = hit.global_primitive_id;
    for (int32_t b = 0; b < run.bands; ++b) {
        const float albedo =
            m != nullptr ? registered_surface_albedo(view, *m, b, hit.is_back_face, &hit, nullptr, -1) : 0.0f;
        const double a = photon.absorbed(b, albedo);
        // The negated test also drops a NaN, which would otherwise spoil the sum for good.
        if (!(a > 0.0)) continue;
        // The terrain tally has one entry per band and needs no cell, so it is booked before hits
        // outside the map are dropped.
        if (hit.instance_id == kTerrainInstance) {
            add_to(t.terrain, b, a);
            continue;
        }
        if (cell < 0) continue;
        // `bands` is 64-bit, so the product is too: with 3 bands, cell 5 and band 2 give element
        // 17.
        add_vegetation(t, photon, cell * bands + b, a);
        if (primitive >= 0 && primitive < run.primitives)
            add_to(t.leaf_primitive, primitive * bands + b, a);
    }
    if (m == nullptr) return false;
    return scatter_photon_at_surface(view, *m, hit, photon_surface_frame(hit.normal, direction), rng, photon.weights,
                                     run.rr_depth, origin, direction, depth);
}

// A collision with a leaf of medium `event.medium`: recorded like a surface
// hit, absorbed inside the map, then scattered by the medium's leaf material.
bool leaf_event(const FluxRun& run, FluxTallies& t, ForwardPhoton& photon, FluxPath& path, RNG& rng,
                const TransportEvent& event, float3& origin, float3& direction, int32_t& depth) {
    const PhotonLeafMedium leaf_medium = photon_leaf_medium(*run.scene, run.closures, event.medium);
    // A medium without a leaf material ends the photon here, before the collision is recorded or
    // any power absorbed.
    if (leaf_medium.material == nullptr) return false;
    const ClosureSceneView& view = run.closures;
    const MaterialData& m = *leaf_medium.material;
    const int32_t medium = event.medium;
    const float3 p = event.position;
    const int32_t cell = run.cell_of(p);
    path.record_event(run, t, photon, cell);
    // One leaf is drawn for the whole event: absorption and scattering below must use the same
    // side and orientation to stay consistent.
    const PhotonLeaf leaf = sample_photon_leaf(leaf_medium.medium->leaf_angle_type, direction, rng);
    if (cell >= 0) {
        const int64_t bands = run.bands;
        for (int32_t b = 0; b < run.bands; ++b) {
            // There is no ray hit here, so the look-up gets the collision point and the boundary
            // key instead.
            const float albedo = registered_surface_albedo(view, m, b, leaf.back, nullptr, &p, event.boundary_key);
            const double a = photon.absorbed(b, albedo);
            if (!(a > 0.0)) continue;
            add_vegetation(t, photon, cell * bands + b, a);
            add_to(t.leaf_medium, medium * bands + b, a);
        }
    }
    return scatter_photon_at_leaf(view, m, p, event.boundary_key, leaf, rng, photon.weights, run.rr_depth, origin,
                                  direction, depth);
}

}  // namespace

void trace_flux_turbid_photon(const FluxRun& run, int64_t photon_index, FluxTallies& tallies, ForwardPhoton& photon) {
    RNG rng;
    EmbreeTurbidWalk walk(run.query, run.tables, transport::kEventWalk, {}, {});
    if (!start_turbid_photon(*run.scene, photon_index, run.bands, rng, photon, run.extent_x(), run.extent_y(), run.area_per_photon,
                             run.prob_sun, walk, tallies.incident))
        return;
    // References into the walk: what a surface or leaf scattering writes here is where the next
    // transport event starts from.
    float3 &origin = walk.origin, &direction = walk.direction;
    int32_t depth = 0, crossings = 0;
    FluxPath path;
    // Only surface and leaf events are given `depth` to advance, so crossing boundaries or tiles
    // uses up none of max_depth. A photon stopped by this test adds nothing to the escaped tally.
    while (depth < run.max_depth) {
        const TransportEvent event = transport::next_transport_event(walk, rng);
        switch (event.kind) {
            case TransportEventKind::collision:
                if (!leaf_event(run, tallies, photon, path, rng, event, origin, direction, depth)) return;
                keep_walk_in_tile(walk);
                break;
            case TransportEventKind::tile_exit:
            case TransportEventKind::medium_boundary: {
                bool moved_back = false;
                if (!pass_photon_boundary(walk, event, crossings, moved_back)) return;
                break;
            }
            case TransportEventKind::escape:
                path.record_escape(run, tallies, photon, depth);
                // The photon ends here, so its remaining weight in each band, times its power, is
                // what leaves the scene.
                for (int32_t b = 0; b < run.bands; ++b) {
                    const double v = photon.weights[b] * photon.power;
                    if (v > 0.0) add_to(tallies.escaped, b, v);
                }
                return;
            case TransportEventKind::surface:
                if (!surface_event(run, tallies, photon, path, rng, event.hit, origin, direction, depth)) return;
                break;
        }
    }
}

}  // namespace tarn::embree
