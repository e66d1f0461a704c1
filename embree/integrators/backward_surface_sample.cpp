/*
 * Traces one sample of one pixel from the sensor back through a scene of surfaces and adds it to
 * the image sums. The primary ray comes from the sensor, may be shifted onto the terrain or into
 * the periodic tile, and then bounces in a single loop. Each hit first adds emission, fluorescence
 * or sunlight according to the mode, and then samples a direction that scales the per-band
 * throughput; a ray that leaves the scene adds the environment. Everything gathers in the worker's
 * record, which is reset before the loop and merged once after it, however the loop ends.
 */
#include "embree/integrators/backward_surface_sample.h"

#include <algorithm>
#include <cmath>

#include "common/closures/material_closures.h"
#include "common/fields/field_context.h"
#include "common/geometry/differential_footprint.h"
#include "common/geometry/vector_math.h"
#include "common/illumination/planck_radiance.h"
#include "common/sampling/cone_sensor_sampling.h"
#include "common/sampling/frame.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/periodic_ray_entry.h"
#include "common/sampling/periodic_tiling.h"
#include "common/sampling/ray_offset.h"
#include "common/sensors/acquisition_geometry.h"
#include "common/surfaces/direct_light_acceptance.h"
#include "common/surfaces/registered_surface_entries.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {
namespace {

using tarn::product::kEventEmission;
using tarn::product::kEventEnvironment;
using tarn::product::kEventSurface;

constexpr float kThroughputFloor = 9.999999974752427e-7f;
constexpr float kSunDiskCosine = 0.99998897f;
constexpr float kSunDiskSolidAngle = 6.794e-5f;
constexpr double kConeSunDiskFraction = 0.9806097149848938;

struct Ray3 {
    float3 o, d;
};

// The two neighbour rays of a pixel for texture footprints, when both exist.
struct Differentials {
    Ray3 dx, dy;
    bool valid = false;
};

bool finite_ray(const Ray3& r) { return footprint_finite(r.o) && footprint_finite(r.d) && dot(r.d, r.d) > 0.5f; }

Differentials make_differentials(const BackwardContext& c, int32_t x, int32_t y, float u1, float u2, const Ray3& primary) {
    Differentials out;
    if (!c.footprints || c.width < 2 || c.height < 2) return out;
    // The neighbour is the next pixel, or the previous one at the far edge: in an image 100 wide,
    // x = 99 uses 98. Both neighbours reuse u1 and u2, so the rays differ by the pixel step alone
    // and not by jitter.
    const int32_t xn = x + 1 < c.width ? x + 1 : x - 1;
    const int32_t yn = y + 1 < c.height ? y + 1 : y - 1;
    const bool ok_x = generated::optical_backward_acquisition_geometry_dispatch(c.sensor.type, c.sensor, xn, y, u1, u2,
                                                                               out.dx.o, out.dx.d);
    const bool ok_y = generated::optical_backward_acquisition_geometry_dispatch(c.sensor.type, c.sensor, x, yn, u1, u2,
                                                                               out.dy.o, out.dy.d);
    out.valid = ok_x && ok_y && finite_ray(primary) && finite_ray(out.dx) && finite_ray(out.dy);
    return out;
}

// Moves the primary ray so it ends on the terrain point below where it crosses z = 0.
void follow_terrain(const BackwardContext& c, Ray3& r) {
    const float t0 = -r.o.z / r.d.z;
    // The probe takes x and y from where the ray crosses z = 0 but keeps the height of the ray's
    // origin, and looks straight down from there. From height 1000 with d.z = -0.5, t0 is 2000.
    const float3 probe{r.o.x + t0 * r.d.x, r.o.y + t0 * r.d.y, r.o.z};
    const backend::RayHit h = c.scene->trace_ray(probe, {0, 0, -1}, 1e-4f, 1e30f, false);
    if (!h.hit) return;
    const float3 terrain{probe.x, probe.y, r.o.z - h.t};
    // The direction stays as it was; only the line shifts, and starting 100000 units back makes it
    // run through the terrain point.
    r.o = terrain - 100000.0f * r.d;
}

// Brings the primary ray of a periodic scene into the tile [0, W] x [0, H].
void place_in_tile(const BackwardContext& c, Ray3& r) {
    enter_periodic_tile(r.o, r.d, c.repetition.scene_x_size, c.repetition.scene_y_size, c.scene_max_z);
}

// Footprint of the first hit from the projected neighbour rays.
void set_footprint(const Differentials& diff, backend::RayHit& hit) {
    if (!diff.valid || !footprint_finite(hit.position) || !footprint_finite(hit.geometric_normal)) return;
    float3 px, py;
    if (!project_differential_to_surface(diff.dx.o, diff.dx.d, hit.position, hit.geometric_normal, px) ||
        !project_differential_to_surface(diff.dy.o, diff.dy.d, hit.position, hit.geometric_normal, py))
        return;
    const float3 dpdx = px - hit.position, dpdy = py - hit.position;
    // The four products need the surface's own uv gradients, so they are all taken before the
    // fields are overwritten.
    const float dudx = dot(dpdx, hit.uv_gradient_u), dvdx = dot(dpdx, hit.uv_gradient_v);
    const float dudy = dot(dpdy, hit.uv_gradient_u), dvdy = dot(dpdy, hit.uv_gradient_v);
    if (!(std::isfinite(dudx) && std::isfinite(dvdx) && std::isfinite(dudy) && std::isfinite(dvdy))) return;
    hit.footprint_dpdx = {dpdx.x, dpdx.y};
    hit.footprint_dpdy = {dpdy.x, dpdy.y};
    // From here the two gradient fields hold (du, dv) for one pixel step in x and in y, no longer
    // the surface's gradients; has_footprint, set last, marks the change.
    hit.uv_gradient_u = {dudx, dvdx, 0.0f};
    hit.uv_gradient_v = {dudy, dvdy, 0.0f};
    hit.has_footprint = true;
}

const MaterialData* material_of(const BackwardContext& c, const backend::RayHit& hit) {
    const int32_t m = hit.material_id;
    return m >= 0 && m < c.closures.material_count ? &c.closures.materials[m] : nullptr;
}

FieldContext context_at(const BackwardContext& c, const backend::RayHit& hit, int32_t band) {
    FieldContext f = field_context_from_hit(hit, HitDifferentials::CopyIfPresent);
    f.band = band;
    f.wavelength_nm = c.wavelength(band);
    f.is_back_face = hit.is_back_face;
    return f;
}

bool sun_blocked(const BackwardContext& c, const backend::RayHit& hit) {
    const float3 o = offset_ray_origin(hit.position, hit.geometric_normal, c.sun);
    return c.scene->shadow_transmittance(c.sun, o);
}

void add_thermal_emission(const BackwardContext& c, const backend::RayHit& hit, const MaterialData& m, int32_t order,
                          product::OpticalSampleRecord& rec) {
    const ThermalClosure base = evaluate_thermal_closure(c.closures, m, context_at(c, hit, 0));
    if (!base.valid) return;
    const int32_t p = hit.global_primitive_id;
    const bool has_state = p >= 0 && p < c.primitive_count;
    float temperature = base.temperature;
    // Per-primitive temperatures win over the closure; the sun ray is traced only when there is
    // none and the closure splits its temperature. It is one ray for all bands.
    if (has_state && c.temperatures != nullptr) {
        temperature = c.temperatures[p];
    } else if (base.split_sunlit_shaded) {
        temperature = sun_blocked(c, hit) ? base.temperature_shaded : base.temperature_sunlit;
    }
    if (!(temperature > 0.0f)) return;
    for (int32_t b = 0; b < c.bands; ++b) {
        const ThermalClosure t = evaluate_thermal_closure(c.closures, m, context_at(c, hit, b));
        if (!t.valid) continue;
        const float e = has_state && c.emissivities != nullptr ? c.emissivities[p] : t.emissivity;
        const float planck = planck_radiance(c.wavelength(b), temperature);
        rec.accumulate(b, kEventEmission, order, c.request, static_cast<double>(planck) * e * rec.throughput[b]);
    }
}

void add_fluorescence(const BackwardContext& c, const backend::RayHit& hit, int32_t order,
                      product::OpticalSampleRecord& rec) {
    if (c.bands != c.sif_bands || hit.global_primitive_id < 0 || c.bands < 1) return;
    for (int32_t b = 0; b < c.bands; ++b) {
        const FluorescenceClosure f = evaluate_fluorescence_closure(c.closures, context_at(c, hit, b));
        if (f.valid) rec.accumulate(b, kEventEmission, order, c.request, static_cast<double>(f.sif) * rec.throughput[b]);
    }
}

void add_sun(const BackwardContext& c, const backend::RayHit& hit, const MaterialData& m, const Frame& frame,
             const float3& wo, int32_t order, product::OpticalSampleRecord& rec) {
    const float cos_sun = dot(c.sun, hit.normal);
    // The surface's own acceptance test comes before the shadow ray, so light it refuses costs no
    // ray. It also sees the sign of the cosine, which is why the magnitude can be used afterwards.
    if (!registered_surface_accepts_direct_light(m, cos_sun) || sun_blocked(c, hit) || !(std::fabs(cos_sun) > 0.0f))
        return;
    const float3 wi = frame.to_local(c.sun);
    for (int32_t b = 0; b < c.bands; ++b) {
        const float f = surface::embree::evaluate_registered_surface(c.closures, m, b, wo, wi, hit.is_back_face, false,
                                                                     &hit, nullptr, -1);
        rec.accumulate(b, kEventSurface, order, c.request,
                       static_cast<double>(f) * rec.throughput[b] * c.solar_irradiance(b) * std::fabs(cos_sun));
    }
}

void add_environment(const BackwardContext& c, const float3& d, int32_t depth, int32_t order,
                     product::OpticalSampleRecord& rec) {
    if (c.mode == EmissionMode::SifOnly) return;
    const bool toward_sun = dot(c.sun, d) >= kSunDiskCosine;
    const bool cone = c.sensor.type == static_cast<int32_t>(backend::SensorType::Cone);
    for (int32_t b = 0; b < c.bands; ++b) {
        double value;
        // In optical mode only a camera ray that meets no surface sees the solar disk itself.
        // After a bounce add_sun has already dealt with the sun, and adding the disk again would
        // count it twice. Irradiance over solid angle is the disk's radiance: 1.5 / 6.794e-5 is
        // about 22078.
        if (c.mode == EmissionMode::Optical && depth == 0) {
            value = toward_sun ? static_cast<double>(c.solar_irradiance(b) / kSunDiskSolidAngle) * rec.throughput[b] *
                                     (cone ? kConeSunDiskFraction : 1.0)
                               : static_cast<double>(c.sky_radiance(d, b)) * rec.throughput[b];
        } else {
            value = static_cast<double>(c.sky_radiance(d, b)) * rec.throughput[b];
            if (depth == 0 && cone && toward_sun) value *= kConeSunDiskFraction;
        }
        rec.accumulate(b, kEventEnvironment, order, c.request, value);
    }
}

}  // namespace

void trace_backward_surface_sample(const BackwardContext& c, int32_t x, int32_t y, int32_t pass,
                                   product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec) {
    const int32_t pixel = x + y * c.width;
    // The stream is keyed by the pixel and the pass, not by the worker, so the split of work among
    // threads does not change a sample's random numbers.
    RNG rng = pixel_stream(static_cast<uint32_t>(pixel), static_cast<uint64_t>(pass));
    const float u1 = rng.next_float(), u2 = rng.next_float();
    Ray3 ray;
    // A pixel without a sensor ray returns before the record is reset or merged, so it adds
    // nothing.
    if (!generated::optical_backward_acquisition_geometry_dispatch(c.sensor.type, c.sensor, x, y, u1, u2, ray.o, ray.d))
        return;
    Differentials diff = make_differentials(c, x, y, u1, u2, ray);
    if (c.terrain_following) follow_terrain(c, ray);
    rec.reset(c.bands, c.request);
    if (c.sensor.type == static_cast<int32_t>(backend::SensorType::Cone)) {
        const float w = sample_cone_sensor_direction(c.sensor, c.sun, rng, ray.d);
        // Must follow the reset, which puts the throughput back to 1.
        if (w != 1.0f) std::fill(rec.throughput.begin(), rec.throughput.end(), static_cast<double>(w));
    }
    const int32_t crossings = c.repetition.num_repetitions;
    const float tile_w = c.repetition.scene_x_size, tile_h = c.repetition.scene_y_size;
    if (crossings > 0) {
        // The neighbour rays are not moved into the tile with the primary ray, so they no longer
        // describe its footprint.
        diff.valid = false;
        place_in_tile(c, ray);
    }

    // depth counts bounces and bounds the loop, hits counts surfaces met and is the scattering
    // order, crossed counts tile walls. A crossing costs a ray but no depth.
    int32_t depth = 0, hits = 0, crossed = 0;
    uint64_t rays = 0;
    while (depth < c.max_depth) {
        backend::RayHit hit = c.scene->trace_ray(ray.o, ray.d, 1e-4f, 1e30f, false);
        ++rays;
        if (!hit.hit) {
            // A miss first tries to re-enter the tile on the other side; once the crossings are
            // used up or no wrap is possible, the ray sees the environment.
            if (crossed < crossings && tile_w > 0.0f && tile_h > 0.0f && wrap_through_tile(ray.o, ray.d, tile_w, tile_h)) {
                ++crossed;
                continue;
            }
            add_environment(c, ray.d, depth, hits, rec);
            break;
        }
        if (hits == 0) set_footprint(diff, hit);
        ++hits;
        const Frame frame = Frame::about(hit.normal);
        const float3 wo = frame.to_local(-ray.d);
        // Null for an id outside the material table: the hit then adds no thermal emission or
        // sunlight, f is 0 below and the path ends.
        const MaterialData* m = material_of(c, hit);
        if (m != nullptr && c.mode == EmissionMode::Thermal) add_thermal_emission(c, hit, *m, hits, rec);
        if (c.mode == EmissionMode::SifOnly) add_fluorescence(c, hit, hits, rec);
        if (m != nullptr && c.mode == EmissionMode::Optical) add_sun(c, hit, *m, frame, wo, hits, rec);

        const float r1 = rng.next_float(), r2 = rng.next_float(), r3 = rng.next_float();
        float3 wi{0.0f, 0.0f, 1.0f};
        float pdf = 1.0f;
        const bool registered = m != nullptr && m->type == MaterialType::RegisteredSurface &&
                                is_registered_surface_model(m->surface_model_id);
        if (registered) {
            const float u[3] = {r3, r2, r1};
            surface::embree::BackwardSurfaceSamplingVisitor visit{&c.closures, m, &hit, nullptr, -1, hit.is_back_face,
                                                                  false, &wo, u, &wi, &pdf};
            visit(surface::embree::RegisteredSurfaceAdapter{m->surface_model_id});
            if (pdf < 1e-8f || !(std::fabs(wi.z) > 0.0f)) break;
        }
        bool alive = false;
        const bool thermal = c.mode == EmissionMode::Thermal;
        for (int32_t b = 0; b < c.bands; ++b) {
            const float f = registered ? surface::embree::evaluate_registered_surface(
                                             c.closures, *m, b, wo, wi, hit.is_back_face, thermal, &hit, nullptr, -1)
                                       : 0.0f;
            rec.throughput[b] = static_cast<double>(f) * std::fabs(wi.z) / pdf * rec.throughput[b];
            alive = alive || rec.throughput[b] > kThroughputFloor;
        }
        // What the path has gathered so far is kept, because the merge after the loop still runs.
        if (!alive) break;
        if (depth >= c.rr_depth) {
            const double largest = *std::max_element(rec.throughput.begin(), rec.throughput.end());
            // Survivors are divided by their chance, which keeps the mean: a largest throughput of
            // 0.5 gives q = 0.5 and doubles every band, while 3 gives the cap 0.95, so bright
            // paths can end too.
            const float q = std::min(std::max(static_cast<float>(largest), 0.0f), 0.95f);
            if (rng.next_float() >= q) break;
            for (double& t : rec.throughput) t /= q;
        }
        const float3 next = normalized(frame.to_world(wi));
        ray.o = offset_ray_origin(hit.position, hit.geometric_normal, next);
        ray.d = next;
        diff.valid = false;
        ++depth;
    }
    rec.merge_into(buffers, static_cast<std::size_t>(pixel), c.request);
    // Rays are counted locally and added once, which keeps workers off the shared counter while
    // they trace; relaxed order is enough for a plain count.
    if (c.traced_rays != nullptr) c.traced_rays->fetch_add(rays, std::memory_order_relaxed);
}

}  // namespace tarn::embree
