/*
 * Handles one photon hit on a surface, using one material, local frame and surface vertex
 * throughout. It first deposits the absorbed power band by band, then sends the reflected part
 * toward the BRF directions, and last lets the shared scattering step choose the next ray. Both
 * tallies use the weights and direction the photon arrived with, so they come before the
 * scattering call, which replaces the ray.
 */
#include "embree/integrators/photons/forward_surface_hit.h"

#include <cmath>

#include "common/geometry/vector_math.h"
#include "common/sampling/frame.h"
#include "common/sampling/ray_offset.h"
#include "common/surfaces/registered_surface_entries.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

bool forward_surface_hit(const ForwardRun& run, ForwardTallies& tallies, ForwardPhoton& photon, RNG& rng,
                         const backend::RayHit& hit, float3& origin, float3& direction, int32_t& depth,
                         const PhotonMediaView* media) {
    const ClosureSceneView& view = run.closures;
    // A hit without a valid material absorbs the photon and tallies nothing.
    if (hit.material_id < 0 || hit.material_id >= view.material_count) return false;
    const MaterialData& m = view.materials[hit.material_id];
    const transport::PhotonSurfaceFrame local = transport::photon_surface_frame(hit.normal, direction);
    const Frame& frame = local.frame;
    const float3& wo = local.wo;
    surface::RegisteredSurfaceVertex site(view, &m, hit.is_back_face, &hit, nullptr, -1);
    // A negative terrain id means the run has none; testing it first keeps a hit with a negative
    // instance id from matching.
    const bool terrain = run.terrain_instance_id >= 0 && hit.instance_id == run.terrain_instance_id;
    // Terrain power goes to its own tally, so the 0 is a placeholder: the band loop leaves the
    // terrain case before using it.
    const int64_t cell = terrain ? 0 : run.cell_index(hit.position);
    for (int32_t b = 0; b < run.bands; ++b) {
        const float a = site.albedo(b);
        // What the surface does not scatter is absorbed: albedo 0.25, weight 0.5 and power 8
        // deposit 0.75 * 0.5 * 8 = 3.
        const double p = (1.0 - a) * photon.weights[b] * photon.power;
        // Written as a negation so that a NaN is skipped too, which p <= 0 would let into the
        // sums.
        if (!(p > 0.0)) continue;
        if (terrain) {
            add_to(tallies.terrain, b, p);
            continue;
        }
        // Bands lie next to each other within a cell: with 4 bands, band 2 of cell 5 is entry 22.
        const int64_t g = cell * run.bands + b;
        add_to(tallies.grid, g, p);
        if (media != nullptr) add_to(photon.from_sun ? tallies.grid_direct : tallies.grid_diffuse, g, p);
        if (!tallies.leaf.empty() && hit.global_primitive_id >= 0) {
            const int64_t k = static_cast<int64_t>(hit.global_primitive_id) * run.bands + b;
            // A primitive past the end of the leaf tally is left out here, but its power is
            // already in the grid.
            if (k >= 0 && k < static_cast<int64_t>(tallies.leaf.size())) tallies.leaf[static_cast<std::size_t>(k)] += p;
        }
    }
    if (!tallies.brf.empty()) {
        for (int32_t j = 0; j < run.num_brf_dirs; ++j) {
            const float3 d = media != nullptr ? run.brf_units[static_cast<std::size_t>(j)]
                                              : float3{run.brf_directions[3 * j], run.brf_directions[3 * j + 1],
                                                       run.brf_directions[3 * j + 2]};
            if (d.z <= 0.0f) continue;
            // Turned to the side d leaves from, so that the offset moves the origin off the
            // surface toward that side.
            const float3 g = dot(hit.geometric_normal, d) < 0.0f ? -hit.geometric_normal : hit.geometric_normal;
            const float c = dot(hit.normal, d);
            if (std::fabs(c) < 1e-6f) continue;
            const BrfView way_out(run, media, offset_ray_origin(hit.position, g, d), d);
            // A way blocked by a fault must not be skipped here: it has to reach the fault check
            // below, which ends the photon.
            if (way_out.blocked() && way_out.fault() == 0) continue;
            const float3 wi = frame.to_local(d);
            if (!way_out.blocked())
                tally_brf_direction(run, tallies, photon.weights, photon.power, j, c, way_out,
                                    [&](int32_t k) { return site.evaluate(k, wo, wi, false); });
            if (way_out.fault() != 0) {
                photon.fault = way_out.fault();
                return false;
            }
        }
    }
    return transport::scatter_photon_at_surface(view, m, hit, local, site, rng, photon.weights.data(), run.bands, run.rr_depth,
                                     origin, direction, depth);
}

}  // namespace tarn::embree
