#include "embree/integrators/thermal/multiband_path_sample.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/closures/material_closures.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/materials/registered_surface_ids.h"
#include "common/sampling/cosine_direction.h"
#include "common/transport/turbid_transmittance.h"
#include "common/transport/turbid_walk.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/primitive_sample_stream.h"

namespace tarn::embree {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The surface event of a path at `hit`: the sun the surface scatters toward
// the path, then the shared reflect-or-transmit choice. False when the path
// ends there.
bool surface_event(const MultibandRun& run, const backend::RayHit& hit, float3& origin, float3& direction,
                   float* radiance, float* throughput, MultibandPathScratch& scratch, RNG& rng, uint32_t& fault) {
    const MultibandRadiationInputs& in = run.in;
    const int32_t p = hit.global_primitive_id;
    if (p < 0 || p >= run.n_primitives) return false;
    const backend::PrimitiveGeometry& g = (*run.geometry)[static_cast<std::size_t>(p)];
    const float3 n = primitive_normal(g);
    const bool back = dot(direction, n) > 0.0f;
    const float3 facing = back ? -n : n;  // toward the arriving path
    const float c = dot(facing, in.sun_direction);

    FieldContext context = field_context_from_hit(hit, HitDifferentials::Ignore);
    context.is_back_face = back;
    float r_max = 0.0f, t_max = 0.0f;
    bool sun_scatters = false;
    for (int32_t j = 0; j < in.n_bands; ++j) {
        context.band = j;
        context.wavelength_nm = band_wavelength_or(run.closures, j, 0.0f);
        const SurfaceOptics o = multiband_surface_optics(run, hit.material_id, p, context);
        scratch.reflectance[static_cast<std::size_t>(j)] = o.reflectance;
        scratch.transmittance[static_cast<std::size_t>(j)] = o.transmittance;
        if (o.reflectance > r_max) r_max = o.reflectance;  // NaN never wins
        if (o.transmittance > t_max) t_max = o.transmittance;
        const float f = c > 0.0f ? o.reflectance : o.transmittance;
        sun_scatters = sun_scatters || !(f <= 0.0f);
    }
    // The sun walk is skipped only where it could add nothing but zeros.
    if (in.sun_irradiance != nullptr && std::fabs(c) > 0.0f && sun_scatters) {
        const float w = multiband_sun_transmittance(run, hit.position + 0.0002f * in.sun_direction, fault);
        if (fault != 0) return false;
        if (w > 0.0f) {
            for (int32_t j = 0; j < in.n_bands; ++j) {
                const std::size_t b = static_cast<std::size_t>(j);
                const float f = c > 0.0f ? scratch.reflectance[b] : scratch.transmittance[b];
                radiance[j] += f * throughput[j] * kInvPi * in.sun_irradiance[j] * std::fabs(c) * w;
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
        const std::size_t b = static_cast<std::size_t>(j);
        throughput[j] = (reflect ? scratch.reflectance[b] : scratch.transmittance[b]) / probability * throughput[j];
        if (throughput[j] > largest) largest = throughput[j];
    }
    if (largest <= 1e-6f) return false;
    direction = sample_cosine_direction(reflect ? facing : -facing, rng);
    origin = hit.position + 0.0002f * direction;
    return true;
}

}  // namespace

MultibandRun make_multiband_run(const EmbreeSceneManager& scene,
                                const std::vector<backend::PrimitiveGeometry>& geometry,
                                const MultibandRadiationInputs& inputs) {
    MultibandRun run;
    run.scene = &scene;
    run.query.scene = &scene;
    run.tables = turbid_scene_tables(scene);
    run.closures = scene.closure_view();
    run.geometry = &geometry;
    run.n_primitives = static_cast<int32_t>(geometry.size());
    run.in = inputs;
    run.sky = make_requested_sky(scene, inputs.n_bands, inputs.sky_directional_table, inputs.sky_diffuse_radiance);
    return run;
}

SurfaceOptics multiband_surface_optics(const MultibandRun& run, int32_t material, int32_t primitive,
                                       const FieldContext& context) noexcept {
    const ClosureSceneView& view = run.closures;
    if (material >= 0 && material < view.material_count) {
        const MaterialData& m = view.materials[material];
        // Every built-in registered model scatters diffusely here with its
        // closure's hemispherical reflectance and transmittance, RPV and
        // water included (their albedo, as forward photons see it).
        if (is_registered_surface_material(m)) {
            const OpticalClosure c = evaluate_optical_closure(view, m, context);
            if (!c.valid) return {kNaN, kNaN};
            return {c.reflectance, c.transmittance};
        }
    }
    const MultibandRadiationInputs& in = run.in;
    const std::size_t i = static_cast<std::size_t>(context.band) * static_cast<std::size_t>(run.n_primitives) +
                          static_cast<std::size_t>(primitive);
    if (in.sw_reflectance != nullptr && in.sw_back_reflectance != nullptr && in.sw_transmittance != nullptr) {
        const float rho = context.is_back_face ? in.sw_back_reflectance[i] : in.sw_reflectance[i];
        const float r = std::min(std::max(rho, 0.0f), 1.0f);
        return {r, std::min(1.0f - r, std::max(in.sw_transmittance[i], 0.0f))};
    }
    if (in.sw_albedos != nullptr) return {std::min(std::max(in.sw_albedos[i], 0.0f), 1.0f), 0.0f};
    return {0.0f, 0.0f};
}

float multiband_sun_transmittance(const MultibandRun& run, const float3& origin, uint32_t& fault) {
    return transport::turbid_transmittance(run.query, run.tables, origin, run.in.sun_direction, fault);
}

namespace {

// The path's visitor: the media attenuate every band alike, surfaces scatter
// (the path then starts afresh from them).
struct PathVisitor {
    const MultibandRun* run;
    float* radiance;
    float* throughput;
    MultibandPathScratch* scratch;
    RNG* rng;
    int32_t events = 0;

    float extinction(EmbreeTurbidWalk& w) const noexcept {
        return transport::active_extinction(*w.tables, w.active, w.direction);
    }
    bool pass(const EmbreeTurbidWalk& w, const transport::Segment& s, float sigma) noexcept {
        if (w.active.count == 0) return true;
        const float factor = std::exp(-sigma * s.length);
        for (int32_t j = 0; j < run->in.n_bands; ++j) throughput[j] *= factor;
        return true;
    }
    bool cross(EmbreeTurbidWalk& w, const transport::Segment& s) const { return w.cross(s); }
    bool surface(EmbreeTurbidWalk& w, const transport::Segment& s) {
        if (events == run->in.max_depth) return false;
        ++events;
        if (!surface_event(*run, s.hit, w.origin, w.direction, radiance, throughput, *scratch, *rng, w.fault))
            return false;
        w.wraps = 0;
        return w.find_media();
    }
};

}  // namespace

uint32_t energy_balance_multiband_sample(const MultibandRun& run, const float3& origin, const float3& direction,
                                         float* radiance, float* throughput, MultibandPathScratch& scratch,
                                         RNG& rng) {
    const MultibandRadiationInputs& in = run.in;
    for (int32_t j = 0; j < in.n_bands; ++j) {
        radiance[j] = 0.0f;
        throughput[j] = 1.0f;
    }
    EmbreeTurbidWalk w(run.query, run.tables, transport::kEventWalk, origin, direction);
    if (!w.find_media()) return w.fault;
    if (in.max_depth < 0) return 0;
    PathVisitor visit{&run, radiance, throughput, &scratch, &rng};
    switch (transport::walk_straight(w, visit)) {
        case transport::WalkEnd::left_scene:
            for (int32_t j = 0; j < in.n_bands; ++j) radiance[j] += throughput[j] * run.sky.radiance(w.direction, j);
            return 0;
        case transport::WalkEnd::fault: return w.fault;
        default: return 0;  // absorbed, depth or segments used up, or a ninth medium: no sky term
    }
}

}  // namespace tarn::embree
