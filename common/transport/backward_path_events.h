#pragma once
// What a backward path does at a surface hit or when it leaves the scene, on
// the CPU and in the device programs: emission by the scene's mode, the
// sun's direct light, the choice of the next direction with its throughput
// weight, and the environment seen by an escaping ray.
//
// Context: closures, bands, mode, sun, rr_depth, request, sensor,
// temperatures, temperature_count, emissivities, emissivity_count, wavelength(b),
// solar_irradiance(b), sky_radiance(d, b), sun_blocked(origin, record) (the
// scene and its periodic copies, counting its queries in the record).
// Record: throughput[b] (read and written as double), shadow_rays,
// accumulate(b, event class, order, request, value).

#include <cmath>
#include <cstdint>

#include "common/closures/material_closures.h"
#include "common/closures/thermal_closure.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/geometry/ray.h"
#include "common/geometry/sensor_data.h"
#include "common/geometry/vector_math.h"
#include "common/illumination/planck_radiance.h"
#include "common/illumination/scene_settings.h"
#include "common/materials/material_records.h"
#include "common/sampling/frame.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/ray_offset.h"
#include "common/scene/table_entry.h"
#include "common/surfaces/direct_light_acceptance.h"
#include "common/surfaces/registered_surface_entries.h"
#include "common/transport/backward_sample_start.h"
#include "common/transport/optical_event_classes.h"
#include "common/transport/russian_roulette.h"

namespace tarn::transport {

struct SurfaceVertex {
    Frame frame;                             // about the shading normal
    float3 wo;                               // back along the arriving ray, local
    const MaterialData* material = nullptr;  // null for a material index outside the table
    // The material's model at the hit, its closure evaluated once per band for
    // the sun and the next direction alike.
    mutable surface::RegisteredSurfaceVertex surface;
};

// The sun's geometry at a vertex whose material takes its direct light from
// that side: the cosine to the shading normal and the hit the ray toward the
// sun leaves (a module whose query skips the left triangle starts on the hit
// point, surface_departure.h; one that starts off the surface, at
// sun_ray_origin).
struct SurfaceSunLight {
    float cos_sun = 0.0f;
    float3 wi{};  // toward the sun in the vertex's frame
    const backend::RayHit* hit = nullptr;  // outlives the sun's query
};

namespace path_event_detail {

constexpr float kThroughputFloor = 9.999999974752427e-7f;
constexpr float kSunDiskCosine = 0.99998897f;
constexpr float kSunDiskSolidAngle = 6.794e-5f;
constexpr double kConeSunDiskFraction = 0.9806097149848938;

template <class Ctx>
TARN_HOST_DEVICE void set_band(const Ctx& c, FieldContext& f, int32_t band) {
    f.band = band;
    f.wavelength_nm = c.wavelength(band);
}

// The hit's field context, built once per event and moved from band to band.
template <class Ctx>
TARN_HOST_DEVICE FieldContext hit_context(const Ctx& c, const backend::RayHit& hit) {
    FieldContext f = field_context_from_hit(hit, HitDifferentials::CopyIfPresent);
    f.is_back_face = hit.is_back_face;
    set_band(c, f, 0);
    return f;
}

template <class Ctx, class Rec>
TARN_HOST_DEVICE void add_thermal_emission(const Ctx& c, const backend::RayHit& hit, const MaterialData& m,
                                           int32_t order, Rec& rec) {
    FieldContext context = hit_context(c, hit);
    const ThermalClosure base = evaluate_thermal_closure(c.closures, m, context);
    if (!base.valid) return;
    // A published value holds for the primitives it was published for; one
    // added since emits by its closure, as with none published.
    const int32_t p = hit.global_primitive_id;
    const bool published_temperature = c.temperatures != nullptr && table_has_entry(p, c.temperature_count);
    const bool published_emissivity = c.emissivities != nullptr && table_has_entry(p, c.emissivity_count);
    float temperature = base.temperature;
    if (published_temperature) {
        temperature = c.temperatures[p];
    } else if (base.split_sunlit_shaded) {
        const float3 o = offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, c.sun);
        temperature = c.sun_blocked(o, rec) ? base.temperature_shaded : base.temperature_sunlit;
    }
    if (!emitting_temperature(temperature)) return;
    for (int32_t b = 0; b < c.bands; ++b) {
        set_band(c, context, b);
        const ThermalClosure t = b == 0 ? base : evaluate_thermal_closure(c.closures, m, context);
        if (!t.valid) continue;
        const float e = published_emissivity ? c.emissivities[p] : t.emissivity;
        const float planck = planck_radiance(c.wavelength(b), temperature);
        rec.accumulate(b, kEventEmission, order, c.request, static_cast<double>(planck) * e * rec.throughput[b]);
    }
}

// Each band asks the fluorescence closure, which takes the bands the SIF
// spectra were published for from them and the others from the state fields,
// so spectra of fewer or more bands than the scene's still emit where they
// have a value.
template <class Ctx, class Rec>
TARN_HOST_DEVICE void add_fluorescence(const Ctx& c, const backend::RayHit& hit, int32_t order, Rec& rec) {
    if (hit.global_primitive_id < 0 || c.bands < 1) return;
    FieldContext context = hit_context(c, hit);
    for (int32_t b = 0; b < c.bands; ++b) {
        set_band(c, context, b);
        const FluorescenceClosure f = evaluate_fluorescence_closure(c.closures, context);
        if (f.valid)
            rec.accumulate(b, kEventEmission, order, c.request, static_cast<double>(f.sif) * rec.throughput[b]);
    }
}

}  // namespace path_event_detail

// The material of a hit, null for an index outside the table.
template <class Ctx>
TARN_HOST_DEVICE const MaterialData* hit_material(const Ctx& c, const backend::RayHit& hit) {
    const int32_t m = hit.material_id;
    return table_has_entry(m, c.closures.material_count) ? &c.closures.materials[m] : nullptr;
}

// The vertex keeps a pointer to `hit`, which must outlive it.
template <class Ctx>
TARN_HOST_DEVICE SurfaceVertex make_surface_vertex(const Ctx& c, const backend::RayHit& hit, const float3& direction) {
    const Frame frame = Frame::about(hit.normal);
    const MaterialData* material = hit_material(c, hit);
    return SurfaceVertex{frame, frame.to_local(-direction), material,
                         surface::RegisteredSurfaceVertex(c.closures, material, hit.is_back_face, &hit, nullptr, -1)};
}

// Thermal emission (thermal mode) or fluorescence (SIF-only mode) of the
// hit, tallied as emission with `order`; nothing in optical mode.
template <class Ctx, class Rec>
TARN_HOST_DEVICE void add_surface_emission(const Ctx& c, const backend::RayHit& hit, const SurfaceVertex& v,
                                           int32_t order, Rec& rec) {
    if (v.material != nullptr && c.mode == EmissionMode::Thermal)
        path_event_detail::add_thermal_emission(c, hit, *v.material, order, rec);
    if (c.mode == EmissionMode::SifOnly) path_event_detail::add_fluorescence(c, hit, order, rec);
}

// The cosine of the sun to the shading normal of a hit on `material` (null
// for a material index outside the table); false when no sun light can
// arrive.
template <class Ctx>
TARN_HOST_DEVICE bool surface_sun_cosine(const Ctx& c, const backend::RayHit& hit, const MaterialData* material,
                                         float& cos_sun) {
    if (material == nullptr) return false;
    cos_sun = dot(c.sun, hit.normal);
    return registered_surface_accepts_direct_light(*material, cos_sun) && std::fabs(cos_sun) > 0.0f;
}

// The origin of a ray toward the sun that starts off the surface of `hit`.
template <class Ctx>
TARN_HOST_DEVICE float3 sun_ray_origin(const Ctx& c, const backend::RayHit& hit) {
    return offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, c.sun);
}

template <class Ctx>
TARN_HOST_DEVICE bool surface_sun_light(const Ctx& c, const backend::RayHit& hit, const SurfaceVertex& v,
                                        SurfaceSunLight& out) {
    if (!surface_sun_cosine(c, hit, v.material, out.cos_sun)) return false;
    out.wi = v.frame.to_local(c.sun);
    out.hit = &hit;
    return true;
}

// The reflected sun light of `band` per unit of transmittance toward the sun.
template <class Ctx, class Rec>
TARN_HOST_DEVICE double surface_sun_value(const Ctx& c, const SurfaceVertex& v, const SurfaceSunLight& sun,
                                          int32_t band, const Rec& rec) {
    const float f = v.surface.evaluate(band, v.wo, sun.wi, false);
    return static_cast<double>(f) * rec.throughput[band] * c.solar_irradiance(band) * std::fabs(sun.cos_sun);
}

// Tallies the sun light reflected toward the path as a surface event, band b
// weighted by transmittance(b). Each band's value is this header's own, which
// folds into the loop (a module's out-of-line one would cost a call a band).
template <class Ctx, class Transmittance, class Rec>
TARN_HOST_DEVICE void add_surface_sun(const Ctx& c, const SurfaceVertex& vertex, const SurfaceSunLight& sun,
                                      int32_t order, const Transmittance& transmittance, Rec& rec) {
    for (int32_t b = 0; b < c.bands; ++b) {
        const double value = transport::surface_sun_value(c, vertex, sun, b, rec) * transmittance(b);
        rec.accumulate(b, kEventSurface, order, c.request, value);
    }
}

// Samples the next direction by the registered surface model of `m` and
// weights the throughput: three draws, and one more for the roulette once
// `events` reaches rr_depth. The scattering site is the surface `hit`, or a
// leaf at `position` of the medium entered through instance `key`, seen from
// its lower face when `back`; `frame` and `wo` are its shading frame and the
// local direction back along the path; `site` is its model, set up for it,
// whose closures the sun term may already have evaluated. False when the
// path ends there (a null material or one that is no registered model
// absorbs); else `direction` holds the next direction.
template <class Ctx, class Rec>
TARN_HOST_DEVICE bool sample_backward_scattering(const Ctx& c, const MaterialData* m, const backend::RayHit* hit,
                                                 const float3* position, int32_t key, bool back,
                                                 surface::RegisteredSurfaceVertex& site, const Frame& frame,
                                                 const float3& wo, int32_t events, RNG& rng, Rec& rec,
                                                 float3& direction) {
    const float r1 = rng.next_float(), r2 = rng.next_float(), r3 = rng.next_float();
    float3 wi{0.0f, 0.0f, 1.0f};
    float pdf = 1.0f;
    const bool registered = m != nullptr && is_registered_surface_material(*m);
    if (registered) {
        const float u[3] = {r3, r2, r1};
        surface::BackwardSurfaceSamplingVisitor visit{&c.closures, m,   hit, position, key,  back,
                                                      false,       &wo, u,   &wi,      &pdf, &site};
        visit(surface::RegisteredSurfaceAdapter{m->surface_model_id});
        if (pdf < 1e-8f || !(std::fabs(wi.z) > 0.0f)) return false;
    }
    bool alive = false;
    const bool thermal = c.mode == EmissionMode::Thermal;
    for (int32_t b = 0; b < c.bands; ++b) {
        const float f = registered ? site.evaluate(b, wo, wi, thermal) : 0.0f;
        rec.throughput[b] = static_cast<double>(f) * std::fabs(wi.z) / pdf * rec.throughput[b];
        alive = alive || rec.throughput[b] > path_event_detail::kThroughputFloor;
    }
    if (!alive) return false;
    if (events >= c.rr_depth && !russian_roulette(rec.throughput, c.bands, rng)) return false;
    direction = normalized(frame.to_world(wi));
    return true;
}

// The same at a surface vertex; on success `ray` starts off the surface.
template <class Ctx, class Rec>
TARN_HOST_DEVICE bool scatter_backward_at_surface(const Ctx& c, const backend::RayHit& hit, const SurfaceVertex& v,
                                                  int32_t events, RNG& rng, Rec& rec, BackwardRay& ray) {
    float3 next;
    if (!sample_backward_scattering(c, v.material, &hit, nullptr, -1, hit.is_back_face, v.surface, v.frame, v.wo,
                                    events, rng, rec, next))
        return false;
    ray.o = offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, next);
    ray.d = next;
    return true;
}

// The sky (and, for the primary ray in optical mode, the sun disk) seen by a
// ray leaving the scene along `d`, tallied as environment with `order`.
template <class Ctx, class Rec>
TARN_HOST_DEVICE void add_backward_environment(const Ctx& c, const float3& d, bool primary, int32_t order, Rec& rec) {
    using namespace path_event_detail;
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

}  // namespace tarn::transport
