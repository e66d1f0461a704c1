/*
 * Books what a flux photon does at a surface, at a leaf and on leaving the scene. A surface or
 * leaf event is first recorded for the irradiance maps, then its absorbed power is added per band,
 * and last the photon is scattered, which yields its next origin and direction. That order
 * matters, because recording and absorption both read the weights the photon arrived with, and the
 * scattering call is handed those same weights to change. Returning false ends the photon. Sums go
 * straight into one worker's tallies.
 */
#include "embree/integrators/photons/flux_photon_tally.h"

#include "embree/integrators/shared/photon_scattering.h"

namespace tarn::embree {
namespace {

// Vegetation absorption inside the map, split by the photon's source.
void add_vegetation(FluxTallies& t, const ForwardPhoton& photon, int64_t element, double value) noexcept {
    // The total and one of its two parts get the same value in the same call, so grid equals
    // grid_direct plus grid_diffuse up to rounding.
    add_to(t.grid, element, value);
    add_to(photon.from_sun ? t.grid_direct : t.grid_diffuse, element, value);
}

}  // namespace

// A surface hit: recorded, in turbid runs absorbed (the terrain anywhere,
// other instances inside the map), then scattered; a hit without a valid
// material absorbs the photon entirely.
bool FluxPhotonTally::surface(ForwardPhoton& photon, RNG& rng, const backend::RayHit& hit, const PhotonMediaView*,
                              float3& origin, float3& direction, int32_t& depth) {
    const ClosureSceneView& view = run_.closures;
    const int32_t cell = run_.cell_of(hit.position);
    path_.record_event(run_, t_, photon, cell);
    // An id outside the table leaves the material pointer null. The event is still recorded and
    // its absorption booked before the null check further down ends the photon.
    const bool valid = hit.material_id >= 0 && hit.material_id < view.material_count;
    const MaterialData* m = valid ? &view.materials[hit.material_id] : nullptr;
    surface::RegisteredSurfaceVertex site(view, m, hit.is_back_face, &hit, nullptr, -1);
    if (run_.turbid) {
        const int64_t bands = run_.bands;
        const bool terrain = hit.instance_id == run_.terrain_instance_id;
        int64_t primitive = -1;
        // The element index stays -1 unless it lies within the tally's rows, so a hit on an
        // instance with an unusable primitive id still counts in the map but in no element row.
        if (!terrain && hit.instance_id >= 0 && hit.global_primitive_id >= 0 &&
            hit.global_primitive_id < run_.primitives)
            primitive = hit.global_primitive_id;
        for (int32_t b = 0; b < run_.bands; ++b) {
            const float albedo = site.albedo(b);
            const double a = photon.absorbed(b, albedo);
            // The negated test drops NaN as well as zero and negative power, so one bad band
            // cannot spoil a running sum.
            if (!(a > 0.0)) continue;
            if (terrain) {
                add_to(t_.terrain, b, a);
                continue;
            }
            // Terrain has been booked by now, so a hit outside the map loses just its vegetation
            // share. A negative cell must not reach the index below.
            if (cell < 0) continue;
            // Bands lie next to each other within a cell: with 4 bands, cell 7 and band 2 give
            // entry 30. The 64-bit band count keeps the product from overflowing on large maps.
            add_vegetation(t_, photon, cell * bands + b, a);
            if (primitive >= 0) add_to(t_.leaf_primitive, primitive * bands + b, a);
        }
    }
    if (m == nullptr) return false;
    return scatter_photon_at_surface(view, *m, hit, photon_surface_frame(hit.normal, direction), site, rng,
                                     photon.weights.data(), run_.bands, run_.rr_depth, origin, direction, depth);
}

// A collision with a leaf of medium `event.medium`: recorded like a surface
// hit, absorbed inside the map, then scattered by the medium's leaf material.
bool FluxPhotonTally::leaf(ForwardPhoton& photon, RNG& rng, const transport::TransportEvent& event,
                           const PhotonMediaView&, float3& origin, float3& direction, int32_t& depth) {
    const PhotonLeafMedium leaf_medium = photon_leaf_medium(run_.tables, run_.closures, event.medium);
    // Without a leaf material the photon ends before anything is recorded or drawn, unlike a
    // surface hit without one, which is recorded first.
    if (leaf_medium.material == nullptr) return false;
    const ClosureSceneView& view = run_.closures;
    const MaterialData& m = *leaf_medium.material;
    const int32_t medium = event.medium;
    const float3 p = event.position;
    const int32_t cell = run_.cell_of(p);
    path_.record_event(run_, t_, photon, cell);
    // The leaf is drawn before its site exists because the site is built from it. These draws
    // precede those of the scattering, and swapping them would change the random sequence and thus
    // the results.
    const PhotonLeaf leaf = sample_photon_leaf(leaf_medium.medium->leaf_angle_type, direction, rng);
    surface::RegisteredSurfaceVertex site = photon_leaf_site(view, m, leaf, p, event.boundary_key);
    if (cell >= 0) {
        const int64_t bands = run_.bands;
        for (int32_t b = 0; b < run_.bands; ++b) {
            const float albedo = site.albedo(b);
            const double a = photon.absorbed(b, albedo);
            if (!(a > 0.0)) continue;
            add_vegetation(t_, photon, cell * bands + b, a);
            // Medium rows are indexed by the medium, not by an element, and they follow the map's
            // limits: a collision outside the map adds to neither.
            add_to(t_.leaf_medium, medium * bands + b, a);
        }
    }
    return scatter_photon_at_leaf(view, m, p, event.boundary_key, leaf, site, rng, photon.weights.data(), run_.bands,
                                  run_.rr_depth, origin, direction, depth);
}

void FluxPhotonTally::escape(const ForwardPhoton& photon, const float3&, int32_t depth) noexcept {
    path_.record_escape(run_, t_, photon, depth);
    for (int32_t b = 0; b < run_.bands; ++b) {
        // Weights are relative, so the photon's power turns them into the tallied quantity: a
        // weight of 0.25 at power 2 adds 0.5.
        const double v = photon.weights[static_cast<std::size_t>(b)] * photon.power;
        if (v > 0.0) add_to(t_.escaped, b, v);
    }
}

}  // namespace tarn::embree
