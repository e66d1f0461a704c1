/*
 * Sends a photon on after a surface hit or a leaf collision. Three random numbers give a local
 * direction and its density through the registered surface sampler, each band's weight is scaled
 * by cosine times closure value over that density, and roulette may end the path from rr_depth on.
 * When a scatter function returns false, origin, direction and depth are untouched, but the
 * weights may already have changed. The random stream belongs to the caller, so adding, dropping
 * or reordering draws changes what follows.
 */
#include "embree/integrators/shared/photon_scattering.h"

#include <algorithm>
#include <cmath>

#include "common/closures/registered_surface_albedo.h"
#include "common/geometry/vector_math.h"
#include "common/media/leaf_normal_sampling.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/sampling/ray_offset.h"
#include "common/transport/russian_roulette.h"
#include "common/surfaces/registered_surface_entries.h"

namespace tarn::embree {

bool forward_russian_roulette(double* weights, int32_t bands, RNG& rng) noexcept {
    return transport::russian_roulette(weights, bands, rng);
}

bool scatter_photon_at_surface(const ClosureSceneView& view, const MaterialData& m, const backend::RayHit& hit,
                               const PhotonSurfaceFrame& local, surface::RegisteredSurfaceVertex& site, RNG& rng,
                               double* weights, int32_t bands, int32_t rr_depth, float3& origin, float3& direction,
                               int32_t& depth) {
    // Drawn before the material is looked at, so an absorbing material uses up the same three
    // numbers. The sampler takes them in reverse order, d3 first.
    const float d1 = rng.next_float(), d2 = rng.next_float(), d3 = rng.next_float();
    float3 wi{0.0f, 0.0f, 1.0f};
    // Stands for unregistered materials, where it keeps the division below defined while f is 0.
    float pdf = 1.0f;
    const bool registered = is_registered_surface_material(m);
    if (registered) {
        const float u[3] = {d3, d2, d1};
        surface::BackwardSurfaceSamplingVisitor visit{&view, &m, &hit, nullptr, -1, hit.is_back_face, false,
                                                      &local.wo, u, &wi, &pdf, &site};
        visit(surface::RegisteredSurfaceAdapter{m.surface_model_id});
        if (pdf < 1e-8f) return false;
    }
    // Other materials absorb: every weight becomes 0.
    bool alive = false;
    for (int32_t b = 0; b < bands; ++b) {
        const float f = registered ? site.evaluate(b, local.wo, wi, false) : 0.0f;
        // With a cosine of 0.5, f of 0.3 and a density of 0.25 the factor is 0.6, so a weight of 1
        // becomes 0.6.
        weights[b] = (std::fabs(wi.z) * f / pdf) * weights[b];
        // One band above the threshold keeps the whole path going, including bands that are
        // already at 0.
        alive = alive || weights[b] > 1e-8;
    }
    if (!alive) return false;
    if (depth >= rr_depth && !forward_russian_roulette(weights, bands, rng)) return false;
    const float3 d = normalized(local.frame.to_world(wi));
    // Turned to the side the new ray leaves on, so a transmitted photon starts beyond the surface
    // and not on the side it came from.
    const float3 g = dot(d, hit.geometric_normal) < 0.0f ? -hit.geometric_normal : hit.geometric_normal;
    origin = offset_ray_origin(hit.position, g, d);
    direction = d;
    ++depth;
    return true;
}

PhotonLeafMedium photon_leaf_medium(const transport::TurbidSceneTables& tables, const ClosureSceneView& view,
                                    int32_t medium) noexcept {
    const OpticalTurbidMediumData* m = tables.medium(medium);
    if (m == nullptr || m->material_id < 0 || m->material_id >= view.material_count) return {};
    return {m, &view.materials[m->material_id]};
}

bool scatter_photon_at_leaf(const ClosureSceneView& view, const MaterialData& m, const float3& p, int32_t key,
                            const PhotonLeaf& leaf, surface::RegisteredSurfaceVertex& site, RNG& rng,
                            double* weights, int32_t bands, int32_t rr_depth, float3& origin, float3& direction,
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
    // Written as a negation so that a NaN cosine ends the path as well as a zero one.
    if (!(c > 0.0f)) return false;
    bool alive = false;
    for (int32_t b = 0; b < bands; ++b) {
        // The direction was sampled about the leaf normal, but the closure is evaluated for the
        // photon's real direction, leaf.local.wo.
        const float f = site.evaluate(b, leaf.local.wo, wi, false);
        weights[b] = static_cast<double>(c * f / pdf) * weights[b];
        alive = alive || weights[b] > 1e-8;
    }
    if (!alive) return false;
    if (depth >= rr_depth && !forward_russian_roulette(weights, bands, rng)) return false;
    direction = sampling::normalize(leaf.local.frame.to_world(wi));
    // There is no surface to step off here, so the origin moves a fixed 0.0002 along the unit
    // direction.
    origin = p + 0.0002f * direction;
    ++depth;
    return true;
}

}  // namespace tarn::embree
