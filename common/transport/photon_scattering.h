#pragma once
// How a forward or flux photon continues after an event: scattered by the
// registered surface model of a hit, or of a leaf met inside a turbid medium,
// then Russian roulette. The tracers differ in what they tally around these
// steps, not in the steps themselves. The weights of a path are `bands`
// doubles the caller owns (one per band), beside their values at the start;
// nothing here allocates.

#include <cmath>
#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/device/host_device.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_math.h"
#include "common/media/optical_turbid_medium.h"
#include "common/sampling/frame.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/ray_offset.h"
#include "common/scene/table_entry.h"
#include "common/surfaces/registered_surface_entries.h"
#include "common/transport/leaf_side_sampling.h"
#include "common/transport/photon_band_survival.h"
#include "common/transport/turbid_scene_tables.h"

namespace tarn::transport {

// The shading frame of a hit and the local direction back along the photon.
using PhotonSurfaceFrame = SurfaceFrame;

TARN_HOST_DEVICE inline PhotonSurfaceFrame photon_surface_frame(const float3& normal, const float3& direction) noexcept {
    return surface_frame(normal, direction);
}

// Scatters the photon at `hit` by `material` (three draws, and one more for
// the roulette from depth `rr_depth` on). `site` is the hit set up for
// `material`, whose closures the caller may already have evaluated. Returns
// false when it ends there (absorbed, failed sample, roulette); else `origin`
// and `direction` hold the next ray, off the surface, and `depth` has grown
// by one. Out of line on the device (as scatter_photon_at_leaf), so the
// tallies' frames, under which the ways out through the media run, do not
// hold the sampling's locals. Each band goes on or ends against its own
// weight at the start, `starts[b]` (photon_band_survival.h).
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE inline bool scatter_photon_at_surface(const ClosureSceneView& view,
                                                                            const MaterialData& m,
                                                                            const backend::RayHit& hit,
                                                                            const PhotonSurfaceFrame& local,
                                                                            surface::RegisteredSurfaceVertex& site,
                                                                            RNG& rng, double* weights, const double* starts,
                                                                            int32_t bands, int32_t rr_depth,
                                                                            float3& origin, float3& direction,
                                                                            int32_t& depth) {
    const float d1 = rng.next_float(), d2 = rng.next_float(), d3 = rng.next_float();
    float3 wi{0.0f, 0.0f, 1.0f};
    float pdf = 1.0f;
    const bool registered = is_registered_surface_material(m);
    if (registered) {
        const float u[3] = {d3, d2, d1};
        surface::BackwardSurfaceSamplingVisitor visit{&view, &m, &hit, nullptr, -1, hit.is_back_face, false,
                                                      &local.wo, u, &wi, &pdf, &site};
        visit(surface::RegisteredSurfaceAdapter{m.surface_model_id});
        if (pdf < 1e-8f) return false;
    }
    // Other materials absorb: every weight becomes 0. A band that ended stays at 0.
    for (int32_t b = 0; b < bands; ++b) {
        if (!(weights[b] > 0.0)) continue;
        const float f = registered ? site.evaluate(b, local.wo, wi, false) : 0.0f;
        weights[b] = (std::fabs(wi.z) * f / pdf) * weights[b];
    }
    if (!keep_photon_bands(weights, starts, bands)) return false;
    if (depth >= rr_depth && !play_photon_band_roulette(weights, starts, bands, rng.next_float())) return false;
    const float3 d = normalized(local.frame.to_world(wi));
    const float3 g = dot(d, hit.geometric_normal) < 0.0f ? -hit.geometric_normal : hit.geometric_normal;
    origin = offset_ray_origin(hit.position, hit.position_error, g, d);
    direction = d;
    ++depth;
    return true;
}

// A leaf inside a turbid medium: its normal drawn from the leaf angle
// distribution and turned toward the arriving photon (`back` when turned).
using PhotonLeaf = LeafSide;

TARN_HOST_DEVICE inline PhotonLeaf sample_photon_leaf(int32_t leaf_angle_type, const float3& direction,
                                                      RNG& rng) noexcept {
    return sample_leaf_side(leaf_angle_type, direction, rng);
}

// The leaf's registered surface at `position` in instance `key`, seen from the
// side `leaf` names.
TARN_HOST_DEVICE inline surface::RegisteredSurfaceVertex photon_leaf_site(const ClosureSceneView& view,
                                                                          const MaterialData& material,
                                                                          const PhotonLeaf& leaf,
                                                                          const float3& position,
                                                                          int32_t key) noexcept {
    return surface::RegisteredSurfaceVertex(view, &material, leaf.back, nullptr, &position, key);
}

// The medium a photon collides in (an index into the scene's media) and its
// leaf material; both null when either index lies outside its table.
struct PhotonLeafMedium {
    const OpticalTurbidMediumData* medium = nullptr;
    const MaterialData* material = nullptr;
};

TARN_HOST_DEVICE inline PhotonLeafMedium photon_leaf_medium(const TurbidSceneTables& tables,
                                                            const ClosureSceneView& view, int32_t medium) noexcept {
    const OpticalTurbidMediumData* m = tables.medium(medium);
    if (m == nullptr || !table_has_entry(m->material_id, view.material_count)) return {};
    return {m, &view.materials[m->material_id]};
}

// Scatters the photon at a leaf at `position` of the medium entered through
// instance `key` (`site` is that leaf, from photon_leaf_site); as
// scatter_photon_at_surface, the next origin the collision point itself,
// where no surface lies (the next ray looks from kOffsetRayTMin).
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE inline bool scatter_photon_at_leaf(const ClosureSceneView& view,
                                                                         const MaterialData& m, const float3& p,
                                                                         int32_t key, const PhotonLeaf& leaf,
                                                                         surface::RegisteredSurfaceVertex& site,
                                                                         RNG& rng, double* weights, const double* starts,
                                                                         int32_t bands, int32_t rr_depth,
                                                                         float3& origin, float3& direction,
                                                                         int32_t& depth) {
    const float d1 = rng.next_float(), d2 = rng.next_float(), d3 = rng.next_float();
    if (!is_registered_surface_material(m)) return false;
    const float u[3] = {d3, d2, d1};
    // The leaf's own normal is the sampler's incoming direction.
    const float3 up{0.0f, 0.0f, 1.0f};
    float3 wi{0.0f, 0.0f, 1.0f};
    float pdf = 0.0f;
    surface::BackwardSurfaceSamplingVisitor visit{&view, &m, nullptr, &p, key, leaf.back, false,
                                                  &up, u, &wi, &pdf, &site};
    visit(surface::RegisteredSurfaceAdapter{m.surface_model_id});
    if (pdf < 1e-8f) return false;
    const float c = std::fabs(wi.z);
    if (!(c > 0.0f)) return false;
    for (int32_t b = 0; b < bands; ++b) {
        if (!(weights[b] > 0.0)) continue;
        const float f = site.evaluate(b, leaf.local.wo, wi, false);
        weights[b] = static_cast<double>(c * f / pdf) * weights[b];
    }
    if (!keep_photon_bands(weights, starts, bands)) return false;
    if (depth >= rr_depth && !play_photon_band_roulette(weights, starts, bands, rng.next_float())) return false;
    direction = sampling::normalize(leaf.local.frame.to_world(wi));
    origin = p;
    ++depth;
    return true;
}

}  // namespace tarn::transport
