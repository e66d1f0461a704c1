// A forward photon through a scene with turbid vegetation: event by event
// through surfaces, medium boundaries, tile exits and leaf collisions.
#include "common/closures/registered_surface_albedo.h"
#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/forward_photon_source.h"
#include "embree/integrators/forward_photons.h"
#include "embree/integrators/forward_surface_hit.h"
#include "embree/integrators/photon_boundary_events.h"
#include "embree/integrators/transport_events.h"

namespace tarn::embree {
namespace {

// A leaf collision at p in medium m: absorption into the grid and the medium,
// then scattering by the medium's leaf material. False when the photon ends.
bool leaf_collision(const ForwardRun& run, ForwardTallies& tallies, ForwardPhoton& photon, RNG& rng,
                    const TransportEvent& event, float3& origin, float3& direction, int32_t& depth) {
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
    return scatter_photon_at_leaf(run.closures, m, p, event.boundary_key, leaf, rng, photon.weights, run.rr_depth,
                                  origin, direction, depth);
}

}  // namespace

void trace_forward_turbid_photon(const ForwardRun& run, int64_t photon_index, ForwardTallies& tallies,
                                 ForwardPhoton& photon) {
    RNG rng;
    ActiveTurbidMedia active;
    if (!start_turbid_photon(*run.scene, photon_index, run.bands, rng, photon, run.nx * run.cx, run.ny * run.cy, run.area_per_photon,
                             run.prob_sun, active, tallies.incident))
        return;
    float3 origin = photon.position, direction = photon.direction;
    int32_t depth = 0, wraps = 0, crossings = 0;
    while (depth < run.max_depth) {
        const TransportEvent event = next_transport_event(*run.scene, origin, direction, active, wraps, rng);
        switch (event.kind) {
            case TransportEventKind::collision:
                if (!leaf_collision(run, tallies, photon, rng, event, origin, direction, depth)) return;
                if (photon.periodic) keep_photon_in_tile(*run.scene, origin);
                break;
            case TransportEventKind::tile_exit:
            case TransportEventKind::medium_boundary:
                if (!pass_photon_boundary(*run.scene, event, origin, direction, active, wraps, crossings)) return;
                break;
            case TransportEventKind::escape:
                for (int32_t b = 0; b < run.bands; ++b) {
                    const double v = photon.weights[b] * photon.power;
                    if (!(v > 0.0)) continue;
                    add_to(tallies.escaped, b, v);
                    if (direction.z > 0.0f) add_to(tallies.albedo, b, v);
                }
                return;
            case TransportEventKind::surface:
                if (!forward_surface_hit(run, tallies, photon, rng, event.hit, origin, direction, depth, true)) return;
                break;
        }
    }
}

}  // namespace tarn::embree
