#pragma once
// The multiband energy balance's samples, on the CPU and in the device
// programs. A path brings back to a point of a primitive the radiance of
// every band at once: it bounces off and through Lambertian surfaces,
// gathers the sunlight they scatter toward it (with the sun's turbid
// transmittance), is attenuated inside turbid media, wraps around the
// periodic tile and ends in the sky. All bands share the geometry of the
// path; each has its own throughput. A face sample turns the path's
// radiance and the direct sun into absorbed radiation by the face's
// absorptance.
//
// The run's query is the turbid walk's; the sky answers radiance(direction,
// band); the faces answer normal(hit), the unit normal of the hit's
// primitive as recorded. Per-band state lives in caller-given arrays of
// n_bands values (MultibandBands), not in the sample's frame.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/closures/absorption_partition.h"
#include "common/closures/closure_scene_view.h"
#include "common/closures/material_closures.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/world_triangle.h"
#include "common/geometry/surface_point.h"
#include "common/sampling/cosine_direction.h"
#include "common/sampling/medium_lead_in.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/ray_offset.h"
#include "common/scene/table_entry.h"
#include "common/transport/primitive_sample_point.h"
#include "common/transport/turbid_scene_tables.h"
#include "common/transport/turbid_transmittance.h"
#include "common/transport/turbid_walk.h"

namespace tarn::transport {

// The caller's band inputs; every pointer may be null. Sun and sky hold
// n_bands values, the table n_bands x 16 x 32, the optics n_bands x
// n_primitives (band-major). The split optics are used only when all three
// are given, otherwise the albedos.
struct MultibandRadiationInputs {
    int32_t n_bands = 0;
    // The scene band of local band 0: a run split into band chunks reads the
    // scene's optics at band_offset + j, the caller's arrays (given per
    // chunk) at j.
    int32_t band_offset = 0;
    int32_t max_depth = 0;  // surface events of one path
    const float* sun_irradiance = nullptr;
    const float* sky_diffuse_radiance = nullptr;
    const float* sky_directional_table = nullptr;
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // unit, toward the sun
    const float* sw_albedos = nullptr;
    const float* sw_reflectance = nullptr;
    const float* sw_back_reflectance = nullptr;
    const float* sw_transmittance = nullptr;
};

// Everything a path reads, gathered once per run.
template <class Query, class Sky, class Faces>
struct MultibandWalkRun {
    Query query;
    TurbidSceneTables tables;
    ClosureSceneView closures;
    Faces faces;
    int32_t n_primitives = 0;
    MultibandRadiationInputs in;
    Sky sky;
};

// Reflectance and transmittance of a surface in one band.
struct SurfaceOptics {
    float reflectance = 0.0f;
    float transmittance = 0.0f;
    // Fraction of the incoming radiation the face absorbs.
    TARN_HOST_DEVICE float absorptance() const noexcept { return (1.0f - reflectance) - transmittance; }
};

// The per-band arrays of one sample (n_bands values each).
struct MultibandBands {
    float* reflectance;
    float* transmittance;
    float* radiance;
    float* throughput;
    float* partition;
    float* absorptance;
};
constexpr int32_t kMultibandBandArrays = 6;

// Views n_bands-value arrays `at` as a sample's band arrays.
TARN_HOST_DEVICE inline MultibandBands multiband_bands(float* at, int32_t n_bands) {
    const std::size_t b = static_cast<std::size_t>(n_bands);
    return {at, at + b, at + 2 * b, at + 3 * b, at + 4 * b, at + 5 * b};
}

// Registered surface models give their closure at the context (both NaN
// when it is invalid); other materials take the caller's optics at element
// (band - band_offset) x N + primitive.
TARN_HOST_DEVICE inline SurfaceOptics multiband_surface_optics(const ClosureSceneView& view,
                                                               const MultibandRadiationInputs& in, int32_t n_primitives,
                                                               int32_t material, int32_t primitive,
                                                               const FieldContext& context) noexcept {
    if (table_has_entry(material, view.material_count)) {
        const MaterialData& m = view.materials[material];
        // Every built-in registered model scatters diffusely here with its
        // closure's hemispherical reflectance and transmittance, RPV and
        // water included (their albedo, as forward photons see it).
        if (is_registered_surface_material(m)) {
            const OpticalClosure c = evaluate_optical_closure(view, m, context);
            if (!c.valid) return {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
            return {c.reflectance, c.transmittance};
        }
    }
    const std::size_t i = static_cast<std::size_t>(context.band - in.band_offset) * static_cast<std::size_t>(n_primitives) +
                          static_cast<std::size_t>(primitive);
    if (in.sw_reflectance != nullptr && in.sw_back_reflectance != nullptr && in.sw_transmittance != nullptr) {
        const float rho = context.is_back_face ? in.sw_back_reflectance[i] : in.sw_reflectance[i];
        const float r = std::min(std::max(rho, 0.0f), 1.0f);
        return {r, std::min(1.0f - r, std::max(in.sw_transmittance[i], 0.0f))};
    }
    if (in.sw_albedos != nullptr) return {std::min(std::max(in.sw_albedos[i], 0.0f), 1.0f), 0.0f};
    return {0.0f, 0.0f};
}

// Transmittance toward the sun from the point `from` leaves; a media look-up
// that fails sets `fault`.
template <class Query, class Sky, class Faces>
TARN_HOST_DEVICE float multiband_sun_transmittance(const MultibandWalkRun<Query, Sky, Faces>& run,
                                                   const SurfaceDeparture& from, uint32_t& fault) {
    return turbid_transmittance(run.query, run.tables, from, run.in.sun_direction, fault);
}

// The surface event of a path at `hit`: the sun the surface scatters toward
// the path, then the shared reflect-or-transmit choice. False when the path
// ends there.
template <class Query, class Sky, class Faces>
TARN_HOST_DEVICE bool multiband_surface_event(const MultibandWalkRun<Query, Sky, Faces>& run,
                                              const backend::RayHit& hit, float3& origin, float3& direction,
                                              const MultibandBands& s, RNG& rng, uint32_t& fault) {
    const MultibandRadiationInputs& in = run.in;
    const int32_t p = hit.global_primitive_id;
    if (!table_has_entry(p, run.n_primitives)) return false;
    const float3 n = run.faces.normal(hit);
    const bool back = dot(direction, n) > 0.0f;
    const float3 facing = back ? -n : n;  // toward the arriving path
    const float c = dot(facing, in.sun_direction);

    FieldContext context = field_context_from_hit(hit, HitDifferentials::Ignore);
    context.is_back_face = back;
    float r_max = 0.0f, t_max = 0.0f;
    bool sun_scatters = false;
    for (int32_t j = 0; j < in.n_bands; ++j) {
        context.band = in.band_offset + j;
        context.wavelength_nm = band_wavelength_or(run.closures, context.band, 0.0f);
        const SurfaceOptics o =
            multiband_surface_optics(run.closures, in, run.n_primitives, hit.material_id, p, context);
        s.reflectance[j] = o.reflectance;
        s.transmittance[j] = o.transmittance;
        if (o.reflectance > r_max) r_max = o.reflectance;  // NaN never wins
        if (o.transmittance > t_max) t_max = o.transmittance;
        const float f = c > 0.0f ? o.reflectance : o.transmittance;
        sun_scatters = sun_scatters || !(f <= 0.0f);
    }
    // The sun walk is skipped only where it could add nothing but zeros.
    if (in.sun_irradiance != nullptr && std::fabs(c) > 0.0f && sun_scatters) {
        const float w = multiband_sun_transmittance(run, surface_departure(hit), fault);
        if (fault != 0) return false;
        if (w > 0.0f) {
            for (int32_t j = 0; j < in.n_bands; ++j) {
                const float f = c > 0.0f ? s.reflectance[j] : s.transmittance[j];
                s.radiance[j] += f * s.throughput[j] * kInvPi * in.sun_irradiance[j] * std::fabs(c) * w;
            }
        }
    }
    if (r_max + t_max <= 1e-8f) return false;  // absorbed in every band

    const float p_reflect = r_max / (r_max + t_max);
    bool reflect;
    if (t_max <= 1e-8f) {
        reflect = true;
    } else if (r_max > 1e-8f) {
        reflect = p_reflect > rng.next_float();
    } else {
        reflect = false;
    }
    const float probability = reflect ? p_reflect : 1.0f - p_reflect;
    if (probability <= 1e-8f) return false;
    float largest = 0.0f;
    for (int32_t j = 0; j < in.n_bands; ++j) {
        s.throughput[j] = (reflect ? s.reflectance[j] : s.transmittance[j]) / probability * s.throughput[j];
        if (s.throughput[j] > largest) largest = s.throughput[j];
    }
    if (largest <= 1e-6f) return false;
    direction = sample_cosine_direction(reflect ? facing : -facing, rng);
    origin = offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, direction);
    return true;
}

// The path's visitor: the media attenuate every band alike, surfaces scatter
// (the path then starts afresh from them).
template <class Query, class Sky, class Faces>
struct MultibandPathVisitor {
    const MultibandWalkRun<Query, Sky, Faces>* run;
    MultibandBands bands;
    RNG* rng;
    int32_t events = 0;

    TARN_HOST_DEVICE float extinction(TurbidWalk<Query>& w) const noexcept {
        return active_extinction(*w.tables, w.active, w.direction);
    }
    TARN_HOST_DEVICE bool pass(const TurbidWalk<Query>& w, const Segment& s, float sigma) noexcept {
        if (w.active.count == 0) return true;
        const float factor = std::exp(-sigma * (s.length + s.lead_in));
        for (int32_t j = 0; j < run->in.n_bands; ++j) bands.throughput[j] *= factor;
        return true;
    }
    TARN_HOST_DEVICE bool cross(TurbidWalk<Query>& w, const Segment& s) const { return w.cross(s); }
    TARN_HOST_DEVICE bool surface(TurbidWalk<Query>& w, const Segment& s) {
        if (events == run->in.max_depth) return false;
        ++events;
        if (!multiband_surface_event(*run, s.hit, w.origin, w.direction, bands, *rng, w.fault)) return false;
        w.leave_surface(s.hit.position, s.hit.geometric_normal);
        w.wraps = 0;
        return w.find_media();
    }
};

// Fills the radiance of every band for the path that leaves `origin`, a
// point off a face (ray_offset.h), along `direction`, the media counted from
// `lead_in` behind it (medium_lead_in.h). Advances `rng`: one draw for a
// reflect-or-transmit choice that both sides allow, two per new direction.
// Returns 0, or the fault word of a media look-up that failed
// (transport_fault.h).
template <class Query, class Sky, class Faces>
TARN_HOST_DEVICE uint32_t energy_balance_multiband_sample(const MultibandWalkRun<Query, Sky, Faces>& run,
                                                          const float3& origin, float lead_in,
                                                          const float3& direction, const MultibandBands& s, RNG& rng) {
    const MultibandRadiationInputs& in = run.in;
    for (int32_t j = 0; j < in.n_bands; ++j) {
        s.radiance[j] = 0.0f;
        s.throughput[j] = 1.0f;
    }
    TurbidWalk<Query> w(run.query, run.tables, kEventWalk, origin, direction);
    w.start = kOffsetRayStart;
    w.lead_in = lead_in;
    if (!w.find_media()) return w.fault;
    if (in.max_depth < 0) return 0;
    MultibandPathVisitor<Query, Sky, Faces> visit{&run, s, &rng};
    switch (walk_straight(w, visit)) {
        case WalkEnd::left_scene:
            for (int32_t j = 0; j < in.n_bands; ++j) s.radiance[j] += s.throughput[j] * run.sky.radiance(w.direction, j);
            return 0;
        case WalkEnd::fault: return w.fault;
        default: return 0;  // absorbed, depth or segments used up, or a ninth medium: no sky term
    }
}

// Where one face's results go: band b of the face at total[b * N], and so
// on (null partitioned arrays without the partition).
struct MultibandFaceTallies {
    float* total;
    float* direct;
    float* partitioned;
    float* partitioned_direct;
};

struct MultibandSampleWeights {
    float diffuse;  // pi / n_samples
    float sun;      // 1 / n_samples
};

// One sample of one face of primitive i: its diffuse light from a path
// sample, then its direct sun. `context` is the face's shading point with
// its side set; `partition` says whether the partition values (in
// s.partition) apply. `add(address, value)` adds to a result. Returns 0 or
// the fault of a walk that could not be followed.
template <class Query, class Sky, class Faces, class Add>
TARN_HOST_DEVICE uint32_t add_multiband_face_sample(const MultibandWalkRun<Query, Sky, Faces>& run, int32_t i,
                                                    const float3& p, float error, const float3& normal,
                                                    FieldContext context,
                                                    bool partition, const MultibandSampleWeights& w,
                                                    const MultibandBands& s, RNG& rng, const MultibandFaceTallies& face,
                                                    float* sunlit, const Add& add) {
    const MultibandRadiationInputs& in = run.in;
    const std::size_t n = static_cast<std::size_t>(run.n_primitives);
    for (int32_t j = 0; j < in.n_bands; ++j) {
        context.band = in.band_offset + j;
        context.wavelength_nm = band_wavelength_or(run.closures, context.band, 0.0f);
        s.absorptance[j] =
            multiband_surface_optics(run.closures, in, run.n_primitives, context.material_id, i, context).absorptance();
    }
    const float3 origin = offset_ray_origin(p, error, normal, normal);
    const float3 direction = sample_cosine_direction(normal, rng);
    const float lead_in = medium_lead_in(p, origin, normal, direction);
    if (const uint32_t fault = energy_balance_multiband_sample(run, origin, lead_in, direction, s, rng)) return fault;
    for (int32_t j = 0; j < in.n_bands; ++j) {
        const std::size_t at = static_cast<std::size_t>(j) * n;
        const float v = w.diffuse * s.radiance[j] * s.absorptance[j];
        add(face.total + at, v);
        if (partition) add(face.partitioned + at, v * s.partition[j]);
    }
    if (in.sun_irradiance == nullptr) return 0;
    const float c = dot(normal, in.sun_direction);
    if (!(c > 0.0f)) return 0;  // only the face in front of the sun; edge-on gets nothing
    for (int32_t j = 0; j < in.n_bands; ++j) {
        const std::size_t at = static_cast<std::size_t>(j) * n;
        const float v = in.sun_irradiance[j] * w.sun * c * s.absorptance[j];
        add(face.direct + at, v);
        if (partition) add(face.partitioned_direct + at, v * s.partition[j]);
    }
    uint32_t fault = 0;
    const float t = multiband_sun_transmittance(
        run, SurfaceDeparture{p, normal, error, context.instance_id, context.primitive_id}, fault);
    if (fault != 0) return fault;
    if (!(t > 0.0f)) return 0;
    add(sunlit, w.sun * t);
    for (int32_t j = 0; j < in.n_bands; ++j) {
        const std::size_t at = static_cast<std::size_t>(j) * n;
        const float v = in.sun_irradiance[j] * w.sun * c * t * s.absorptance[j];
        add(face.total + at, v);
        if (partition) add(face.partitioned + at, v * s.partition[j]);
    }
    return 0;
}

// A primitive's face as its samples read it.
struct MultibandFace {
    backend::WorldTriangle triangle;
    bool has_uv = false;
    float uvs[3][2] = {};
    int32_t primitive_id = 0;  // within its mesh
    int32_t instance_id = 0;
    int32_t material = 0;
};

// Sample k of primitive i on both faces (the back one when `back` tallies
// are given): its stream, shading point and partition shares, then each
// face's sample. Returns 0 or a fault. Out of line on the device: folded
// into its launch it gives that one frame more than its budget.
template <class Query, class Sky, class Faces, class Add>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE uint32_t multiband_primitive_sample(const MultibandWalkRun<Query, Sky, Faces>& run,
                                                     const MultibandFace& f, int32_t i, int32_t k, bool use_partition,
                                                     const MultibandSampleWeights& weights, const MultibandBands& s,
                                                     const MultibandFaceTallies& front,
                                                     const MultibandFaceTallies* back, float* sunlit, const Add& add) {
    RNG rng;
    const Barycentric bc = primitive_sample_point(i, k, rng);
    const float u = bc.u, v = bc.v, w0 = bc.w;
    const float3 normal = f.triangle.normal;
    FieldContext context;
    const backend::WorldTriangle& t = f.triangle;
    context.position = barycentric_point(t.vertex[0], t.vertex[1], t.vertex[2], u, v);
    const float error = surface_error(triangle_magnitude(t.vertex[0], t.vertex[1], t.vertex[2]), normal);
    context.normal = normal;
    context.geometric_normal = normal;
    if (f.has_uv) {
        context.uv = {w0 * f.uvs[0][0] + u * f.uvs[1][0] + v * f.uvs[2][0],
                      w0 * f.uvs[0][1] + u * f.uvs[1][1] + v * f.uvs[2][1]};
        context.has_uv = true;
    }
    context.primitive_id = f.primitive_id;
    context.global_primitive_id = i;
    context.instance_id = f.instance_id;
    context.material_id = f.material;
    if (use_partition) {
        // One value per band and sample serves every partitioned contribution.
        const MaterialData& material = run.closures.materials[f.material];
        for (int32_t j = 0; j < run.in.n_bands; ++j) {
            context.band = run.in.band_offset + j;
            context.wavelength_nm = band_wavelength_or(run.closures, context.band, 0.0f);
            const FieldValue share = evaluate_absorption_partition(run.closures, material, context);
            s.partition[j] = share.found ? share.value : std::numeric_limits<float>::quiet_NaN();
        }
    }
    if (const uint32_t fault = add_multiband_face_sample(run, i, context.position, error, normal, context,
                                                         use_partition, weights, s, rng, front, sunlit, add))
        return fault;
    if (back == nullptr) return 0;
    context.is_back_face = true;
    return add_multiband_face_sample(run, i, context.position, error, -normal, context, use_partition, weights, s, rng,
                                     *back, sunlit, add);
}

}  // namespace tarn::transport
