/*
 * Hands the surface and environment events of a backward path to the shared transport code, with
 * BackwardContext as their context, so the terms themselves are not computed here. Emission,
 * sunlight and scattering at a surface all need the vertex made from the hit first. The sample
 * record and the random generator carry state from one event to the next: scattering changes the
 * throughput that weights later tallies.
 */
#include "embree/integrators/backward/backward_path_events.h"

#include "common/sampling/ray_offset.h"
#include "common/transport/backward_path_events.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

bool BackwardContext::sun_blocked(const float3& origin, product::OpticalSampleRecord& record) const {
    return rays.shadow_transmittance(sun, origin, &record.shadow_rays);
}

SurfaceVertex make_surface_vertex(const BackwardContext& c, const backend::RayHit& hit, const float3& direction) {
    return transport::make_surface_vertex(c, hit, direction);
}

void add_surface_emission(const BackwardContext& c, const backend::RayHit& hit, const SurfaceVertex& v, int32_t order,
                          product::OpticalSampleRecord& rec) {
    transport::add_surface_emission(c, hit, v, order, rec);
}

bool surface_sun_cosine(const BackwardContext& c, const backend::RayHit& hit, const MaterialData* material,
                        float& cos_sun) {
    return transport::surface_sun_cosine(c, hit, material, cos_sun);
}

bool surface_sun_light(const BackwardContext& c, const backend::RayHit& hit, const SurfaceVertex& v,
                       SurfaceSunLight& out) {
    return transport::surface_sun_light(c, hit, v, out);
}

// A leaf collision passes a null hit and gives the leaf's position and key instead. It raises its
// event count only after this call succeeds, so `events` excludes the present scattering: with
// rr_depth 3, a call with events 2 makes three draws and one with events 3 makes four.
bool sample_backward_scattering(const BackwardContext& c, const MaterialData* m, const backend::RayHit* hit,
                                const float3* position, int32_t key, bool back, surface::RegisteredSurfaceVertex& site,
                                const Frame& frame, const float3& wo, int32_t events, RNG& rng,
                                product::OpticalSampleRecord& rec, float3& direction) {
    return transport::sample_backward_scattering(c, m, hit, position, key, back, site, frame, wo, events, rng, rec,
                                                 direction);
}

bool scatter_backward_at_surface(const BackwardContext& c, const backend::RayHit& hit, const SurfaceVertex& v,
                                 int32_t events, RNG& rng, product::OpticalSampleRecord& rec, BackwardRay& ray) {
    return transport::scatter_backward_at_surface(c, hit, v, events, rng, rec, ray);
}

void add_backward_environment(const BackwardContext& c, const float3& d, bool primary, int32_t order,
                              product::OpticalSampleRecord& rec) {
    transport::add_backward_environment(c, d, primary, order, rec);
}

}  // namespace tarn::embree
