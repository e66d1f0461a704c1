#include "embree/integrators/backward/backward_path_events.h"

#include <cmath>

#include "common/closures/material_closures.h"
#include "common/fields/field_context.h"
#include "common/geometry/vector_math.h"
#include "common/illumination/planck_radiance.h"
#include "common/materials/registered_surface_ids.h"
#include "common/sampling/ray_offset.h"
#include "common/surfaces/direct_light_acceptance.h"
#include "common/surfaces/registered_surface_entries.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/photon_scattering.h"

namespace tarn::embree {
namespace {

using product::kEventEmission;
using product::kEventEnvironment;

constexpr float kThroughputFloor = 9.999999974752427e-7f;
constexpr float kSunDiskCosine = 0.99998897f;
constexpr float kSunDiskSolidAngle = 6.794e-5f;
constexpr double kConeSunDiskFraction = 0.9806097149848938;

void set_band(const BackwardContext& c, FieldContext& f, int32_t band) {
    f.band = band;
    f.wavelength_nm = c.wavelength(band);
}

// The hit's field context, built once per event and moved from band to band.
FieldContext hit_context(const BackwardContext& c, const backend::RayHit& hit) {
    FieldContext f = field_context_from_hit(hit, HitDifferentials::CopyIfPresent);
    f.is_back_face = hit.is_back_face;
    set_band(c, f, 0);
    return f;
}

void add_thermal_emission(const BackwardContext& c, const backend::RayHit& hit, const MaterialData& m, int32_t order,
                          product::OpticalSampleRecord& rec) {
    FieldContext context = hit_context(c, hit);
    const ThermalClosure base = evaluate_thermal_closure(c.closures, m, context);
    if (!base.valid) return;
    const int32_t p = hit.global_primitive_id;
    const bool has_state = p >= 0 && p < c.primitive_count;
    float temperature = base.temperature;
    if (has_state && c.temperatures != nullptr) {
        temperature = c.temperatures[p];
    } else if (base.split_sunlit_shaded) {
        temperature = surface_sun_blocked(c, hit, rec) ? base.temperature_shaded : base.temperature_sunlit;
    }
    if (!(temperature > 0.0f)) return;
    for (int32_t b = 0; b < c.bands; ++b) {
        set_band(c, context, b);
        const ThermalClosure t = b == 0 ? base : evaluate_thermal_closure(c.closures, m, context);
        if (!t.valid) continue;
        const float e = has_state && c.emissivities != nullptr ? c.emissivities[p] : t.emissivity;
        const float planck = planck_radiance(c.wavelength(b), temperature);
        rec.accumulate(b, kEventEmission, order, c.request, static_cast<double>(planck) * e * rec.throughput[b]);
    }
}

void add_fluorescence(const BackwardContext& c, const backend::RayHit& hit, int32_t order,
                      product::OpticalSampleRecord& rec) {
    if (c.bands != c.sif_bands || hit.global_primitive_id < 0 || c.bands < 1) return;
    FieldContext context = hit_context(c, hit);
    for (int32_t b = 0; b < c.bands; ++b) {
        set_band(c, context, b);
        const FluorescenceClosure f = evaluate_fluorescence_closure(c.closures, context);
        if (f.valid) rec.accumulate(b, kEventEmission, order, c.request, static_cast<double>(f.sif) * rec.throughput[b]);
    }
}

}  // namespace

SurfaceVertex make_surface_vertex(const BackwardContext& c, const backend::RayHit& hit, const float3& direction) {
    const Frame frame = Frame::about(hit.normal);
    const MaterialData* material = hit_material(c, hit);
    return SurfaceVertex{frame, frame.to_local(-direction), material,
                         surface::RegisteredSurfaceVertex(c.closures, material, hit.is_back_face, &hit, nullptr, -1)};
}

void add_surface_emission(const BackwardContext& c, const backend::RayHit& hit, const SurfaceVertex& v, int32_t order,
                          product::OpticalSampleRecord& rec) {
    if (v.material != nullptr && c.mode == EmissionMode::Thermal) add_thermal_emission(c, hit, *v.material, order, rec);
    if (c.mode == EmissionMode::SifOnly) add_fluorescence(c, hit, order, rec);
}

bool surface_sun_blocked(const BackwardContext& c, const backend::RayHit& hit, product::OpticalSampleRecord& rec) {
    const float3 o = offset_ray_origin(hit.position, hit.geometric_normal, c.sun);
    return c.scene->shadow_transmittance(c.sun, o, &rec.shadow_rays);
}

bool surface_sun_blocked(const BackwardContext& c, const SurfaceSunLight& sun, product::OpticalSampleRecord& rec) {
    return c.scene->shadow_transmittance(c.sun, sun.origin, &rec.shadow_rays);
}

bool surface_sun_origin(const BackwardContext& c, const backend::RayHit& hit, const MaterialData* material,
                        float& cos_sun, float3& origin) {
    if (material == nullptr) return false;
    cos_sun = dot(c.sun, hit.normal);
    if (!registered_surface_accepts_direct_light(*material, cos_sun) || !(std::fabs(cos_sun) > 0.0f)) return false;
    origin = offset_ray_origin(hit.position, hit.geometric_normal, c.sun);
    return true;
}

bool surface_sun_light(const BackwardContext& c, const backend::RayHit& hit, const SurfaceVertex& v,
                       SurfaceSunLight& out) {
    if (!surface_sun_origin(c, hit, v.material, out.cos_sun, out.origin)) return false;
    out.wi = v.frame.to_local(c.sun);
    return true;
}

double surface_sun_value(const BackwardContext& c, const SurfaceVertex& v, const SurfaceSunLight& sun, int32_t band,
                         const product::OpticalSampleRecord& rec) {
    const float f = v.surface.evaluate(band, v.wo, sun.wi, false);
    return static_cast<double>(f) * rec.throughput[band] * c.solar_irradiance(band) * std::fabs(sun.cos_sun);
}

bool sample_backward_scattering(const BackwardContext& c, const MaterialData* m, const backend::RayHit* hit,
                                const float3* position, int32_t key, bool back, surface::RegisteredSurfaceVertex& site,
                                const Frame& frame, const float3& wo, int32_t events, RNG& rng,
                                product::OpticalSampleRecord& rec, float3& direction) {
    const float r1 = rng.next_float(), r2 = rng.next_float(), r3 = rng.next_float();
    float3 wi{0.0f, 0.0f, 1.0f};
    float pdf = 1.0f;
    const bool registered =
        m != nullptr && is_registered_surface_material(*m);
    if (registered) {
        const float u[3] = {r3, r2, r1};
        surface::BackwardSurfaceSamplingVisitor visit{&c.closures, m, hit, position, key, back,
                                                      false, &wo, u, &wi, &pdf, &site};
        visit(surface::RegisteredSurfaceAdapter{m->surface_model_id});
        if (pdf < 1e-8f || !(std::fabs(wi.z) > 0.0f)) return false;
    }
    bool alive = false;
    const bool thermal = c.mode == EmissionMode::Thermal;
    for (int32_t b = 0; b < c.bands; ++b) {
        const float f = registered ? site.evaluate(b, wo, wi, thermal) : 0.0f;
        rec.throughput[b] = static_cast<double>(f) * std::fabs(wi.z) / pdf * rec.throughput[b];
        alive = alive || rec.throughput[b] > kThroughputFloor;
    }
    if (!alive) return false;
    if (events >= c.rr_depth && !forward_russian_roulette(rec.throughput.data(), static_cast<int32_t>(rec.throughput.size()), rng)) return false;
    direction = normalized(frame.to_world(wi));
    return true;
}

bool scatter_backward_at_surface(const BackwardContext& c, const backend::RayHit& hit, const SurfaceVertex& v,
                                 int32_t events, RNG& rng, product::OpticalSampleRecord& rec, BackwardRay& ray) {
    float3 next;
    if (!sample_backward_scattering(c, v.material, &hit, nullptr, -1, hit.is_back_face, v.surface, v.frame, v.wo,
                                    events, rng, rec, next))
        return false;
    ray.o = offset_ray_origin(hit.position, hit.geometric_normal, next);
    ray.d = next;
    return true;
}

void add_backward_environment(const BackwardContext& c, const float3& d, bool primary, int32_t order,
                              product::OpticalSampleRecord& rec) {
    if (c.mode == EmissionMode::SifOnly) return;
    const bool toward_sun = dot(c.sun, d) >= kSunDiskCosine;
    const bool cone = c.sensor.type == static_cast<int32_t>(backend::SensorType::Cone);
    for (int32_t b = 0; b < c.bands; ++b) {
        double value;
        if (c.mode == EmissionMode::Optical && primary) {
            value = toward_sun ? static_cast<double>(c.solar_irradiance(b) / kSunDiskSolidAngle) * rec.throughput[b] *
                                     (cone ? kConeSunDiskFraction : 1.0)
                               : static_cast<double>(c.sky_radiance(d, b)) * rec.throughput[b];
        } else {
            value = static_cast<double>(c.sky_radiance(d, b)) * rec.throughput[b];
            if (primary && cone && toward_sun) value *= kConeSunDiskFraction;
        }
        rec.accumulate(b, kEventEnvironment, order, c.request, value);
    }
}

}  // namespace tarn::embree
