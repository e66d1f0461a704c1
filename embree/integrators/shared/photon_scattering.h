#pragma once
// How a forward or flux photon continues after an event: scattered by the
// registered surface model of a hit, or of a leaf met inside a turbid medium,
// then Russian roulette. The tracers differ in what they tally around these
// steps, not in the steps themselves.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/geometry/ray.h"
#include "common/media/optical_turbid_medium.h"
#include "common/sampling/frame.h"
#include "common/sampling/pcg32.h"
#include "common/surfaces/registered_surface_entries.h"
#include "common/transport/leaf_side_sampling.h"
#include "common/transport/turbid_scene_tables.h"

namespace tarn::embree {

// The weights of a path are `bands` doubles the caller owns (one per band);
// nothing here allocates.

// Russian roulette on the path's weights: false when the path ends. Draws
// nothing when the largest weight is not positive.
bool forward_russian_roulette(double* weights, int32_t bands, RNG& rng) noexcept;

// The shading frame of a hit and the local direction back along the photon.
using PhotonSurfaceFrame = transport::SurfaceFrame;

inline PhotonSurfaceFrame photon_surface_frame(const float3& normal, const float3& direction) noexcept {
    return transport::surface_frame(normal, direction);
}

// Scatters the photon at `hit` by `material` (three draws, and one more for
// the roulette from depth `rr_depth` on). `site` is the hit set up for
// `material`, whose closures the caller may already have evaluated. Returns
// false when it ends there (absorbed, failed sample, roulette); else `origin`
// and `direction` hold the next ray, off the surface, and `depth` has grown
// by one.
bool scatter_photon_at_surface(const ClosureSceneView& view, const MaterialData& material, const backend::RayHit& hit,
                               const PhotonSurfaceFrame& local, surface::RegisteredSurfaceVertex& site, RNG& rng,
                               double* weights, int32_t bands, int32_t rr_depth, float3& origin, float3& direction,
                               int32_t& depth);

// A leaf inside a turbid medium: its normal drawn from the leaf angle
// distribution and turned toward the arriving photon (`back` when turned).
using PhotonLeaf = transport::LeafSide;

inline PhotonLeaf sample_photon_leaf(int32_t leaf_angle_type, const float3& direction, RNG& rng) noexcept {
    return transport::sample_leaf_side(leaf_angle_type, direction, rng);
}

// The leaf's registered surface at `position` in instance `key`, seen from the
// side `leaf` names.
inline surface::RegisteredSurfaceVertex photon_leaf_site(const ClosureSceneView& view, const MaterialData& material,
                                                         const PhotonLeaf& leaf, const float3& position,
                                                         int32_t key) noexcept {
    return surface::RegisteredSurfaceVertex(view, &material, leaf.back, nullptr, &position, key);
}

// The medium a photon collides in (an index into the scene's media) and its
// leaf material; both null when either index lies outside its table.
struct PhotonLeafMedium {
    const OpticalTurbidMediumData* medium = nullptr;
    const MaterialData* material = nullptr;
};

PhotonLeafMedium photon_leaf_medium(const transport::TurbidSceneTables& tables, const ClosureSceneView& view,
                                    int32_t medium) noexcept;

// Scatters the photon at a leaf at `position` of the medium entered through
// instance `key` (`site` is that leaf, from photon_leaf_site); as
// scatter_photon_at_surface, the next origin just past the collision point.
bool scatter_photon_at_leaf(const ClosureSceneView& view, const MaterialData& material, const float3& position,
                            int32_t key, const PhotonLeaf& leaf, surface::RegisteredSurfaceVertex& site, RNG& rng,
                            double* weights, int32_t bands, int32_t rr_depth, float3& origin, float3& direction,
                            int32_t& depth);

}  // namespace tarn::embree
