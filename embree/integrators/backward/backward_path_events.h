#pragma once
// What a backward path does at a surface hit or when it leaves the scene,
// shared by the surface and the turbid samples: emission by the scene's mode,
// the sun's direct light, the choice of the next direction with its
// throughput weight, and the environment seen by an escaping ray.

#include <cmath>
#include <cstdint>

#include "common/geometry/ray.h"
#include "common/materials/material_records.h"
#include "common/sampling/frame.h"
#include "common/sampling/pcg32.h"
#include "common/surfaces/registered_surface_entries.h"
#include "common/transport/backward_path_events.h"
#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/backward_sample_start.h"
#include "embree/integrators/backward/optical_image_buffers.h"

namespace tarn::embree {

using transport::SurfaceSunLight;
using transport::SurfaceVertex;

// The vertex keeps a pointer to `hit`, which must outlive it.
SurfaceVertex make_surface_vertex(const BackwardContext& ctx, const backend::RayHit& hit, const float3& direction);

// Thermal emission (mode 1) or fluorescence (mode 2) of the hit, tallied as
// emission with `order`; nothing in mode 0.
void add_surface_emission(const BackwardContext& ctx, const backend::RayHit& hit, const SurfaceVertex& vertex,
                          int32_t order, product::OpticalSampleRecord& record);

// The sun's geometry at a vertex whose material takes its direct light from
// that side; false when no sun light can arrive.
bool surface_sun_light(const BackwardContext& ctx, const backend::RayHit& hit, const SurfaceVertex& vertex,
                       SurfaceSunLight& out);

// The part of surface_sun_light that needs no vertex: the sun's cosine, for
// a hit on `material` (null for a material index outside the table).
bool surface_sun_cosine(const BackwardContext& ctx, const backend::RayHit& hit, const MaterialData* material,
                        float& cos_sun);

// The material of a hit, null for an index outside the table.
inline const MaterialData* hit_material(const BackwardContext& ctx, const backend::RayHit& hit) {
    return transport::hit_material(ctx, hit);
}

// Tallies the sun light reflected toward the path as a surface event, band b
// weighted by transmittance(b).
template <class Transmittance>
void add_surface_sun(const BackwardContext& ctx, const SurfaceVertex& vertex,
                     const SurfaceSunLight& sun, int32_t order, Transmittance&& transmittance,
                     product::OpticalSampleRecord& record) {
    transport::add_surface_sun(ctx, vertex, sun, order, transmittance, record);
}

// Samples the next direction by the registered surface model of `material`
// and weights the throughput: three draws, and one more for the roulette once
// `events` reaches rr_depth. The scattering site is the surface `hit`, or a
// leaf at `position` of the medium entered through instance `key`, seen from
// its lower face when `back`; `frame` and `wo` are its shading frame and the
// local direction back along the path; `surface` is the site's model, set up
// for it, whose closures the sun term may already have evaluated. False when
// the path ends there (a null material or one that is no registered model
// absorbs); else `direction` holds the next direction.
bool sample_backward_scattering(const BackwardContext& ctx, const MaterialData* material, const backend::RayHit* hit,
                                const float3* position, int32_t key, bool back, surface::RegisteredSurfaceVertex& surface,
                                const Frame& frame, const float3& wo, int32_t events, RNG& rng,
                                product::OpticalSampleRecord& record, float3& direction);

// The same at a surface vertex; on success `ray` starts off the surface.
bool scatter_backward_at_surface(const BackwardContext& ctx, const backend::RayHit& hit, const SurfaceVertex& vertex,
                                 int32_t events, RNG& rng, product::OpticalSampleRecord& record, BackwardRay& ray);

// The sky (and, for the primary ray in mode 0, the sun disk) seen by a ray
// leaving the scene along `direction`, tallied as environment with `order`.
void add_backward_environment(const BackwardContext& ctx, const float3& direction, bool primary, int32_t order,
                              product::OpticalSampleRecord& record);

}  // namespace tarn::embree
