#include "embree/integrators/thermal/leaf_rrt_ray_sampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/closures/material_closures.h"
#include "common/fields/field_context.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/media/leaf_normal_sampling.h"
#include "common/sampling/cosine_direction.h"
#include "common/sampling/periodic_tiling.h"
#include "common/transport/transport_events.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_walk.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {
namespace {

constexpr float kStefanBoltzmann = 5.670374e-8f;
constexpr float kDefaultEmissivity = 0.98f;
constexpr float kStep = 0.0002f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

LeafRRTOptics optics_of(const OpticalClosure& c) {
    if (!c.valid) return {};
    LeafRRTOptics o;
    o.r = std::min(std::max(c.reflectance, 0.0f), 1.0f);
    o.t = std::min(1.0f - o.r, std::max(c.transmittance, 0.0f));
    o.a = std::max(1.0f - o.r - o.t, 0.0f);
    return o;
}

LeafRRTOptics surface_optics(const LeafRRTRun& run, const backend::RayHit& hit, int32_t band) {
    const ClosureSceneView& view = run.closures;
    if (hit.material_id < 0 || hit.material_id >= view.material_count) return {};
    FieldContext context = field_context_from_hit(hit, HitDifferentials::CopyIfPresent);
    context.band = band;
    context.wavelength_nm = band_wavelength_or(view, band, 0.0f);
    context.is_back_face = hit.is_back_face;
    return optics_of(evaluate_optical_closure(view, view.materials[hit.material_id], context));
}

LeafRRTOptics emitter_optics(float emissivity) {
    LeafRRTOptics o;
    o.r = 1.0f - emissivity;
    o.t = 0.0f;
    o.a = emissivity;
    return o;
}

bool instance_in_range(const LeafRRTRun& run, int32_t instance) {
    return instance >= 0 && instance < run.instance_count;
}

float instance_emissivity(const LeafRRTRun& run, int32_t instance) {
    const float* e = run.params->instance_emissivity.or_null();
    return e != nullptr && instance_in_range(run, instance) ? std::min(std::max(e[instance], 0.0f), 1.0f)
                                                            : kDefaultEmissivity;
}

float emission(float emissivity, float temperature) {
    return kStefanBoltzmann * emissivity * temperature * temperature * temperature * temperature / kPi;
}

// Longwave: a surface emits its instance's radiance when positive, else by
// its primitive's temperature (the request's arrays, else the scene's).
LeafRRTOptics thermal_surface(const LeafRRTRun& run, const backend::RayHit& hit, float& radiance) {
    const requests::LeafRRTRequest& q = *run.params;
    const int32_t instance = hit.instance_id;
    const float e_instance = instance_emissivity(run, instance);
    const float* instance_lw = q.instance_lw_radiance.or_null();
    const bool has_lw = instance_lw != nullptr && instance_in_range(run, instance);
    const float lw = has_lw ? instance_lw[instance] : 0.0f;
    if (has_lw && lw > 0.0f) {
        radiance += lw;
        return emitter_optics(e_instance);
    }
    const int32_t p = hit.global_primitive_id;
    const bool requested =
        q.primitive_temperatures != nullptr && q.primitive_emissivities != nullptr && q.n_primitive_values >= 0;
    if (requested && p >= 0 && p < q.n_primitive_values) {
        const float e = q.primitive_emissivities[p];
        radiance += emission(e, q.primitive_temperatures[p]);
        return emitter_optics(e);
    }
    if (!requested && run.scene_temperatures != nullptr && p >= 0 && p < run.primitive_count) {
        const float e = run.scene_emissivities != nullptr ? run.scene_emissivities[p] : e_instance;
        radiance += emission(e, run.scene_temperatures[p]);
        return emitter_optics(e);
    }
    if (has_lw) radiance += lw;
    return emitter_optics(e_instance);
}

// Longwave: a leaf emits its instance's radiance at every collision.
LeafRRTOptics thermal_leaf(const LeafRRTRun& run, int32_t key, float& radiance) {
    const float* lw = run.params->instance_lw_radiance.or_null();
    if (lw != nullptr && instance_in_range(run, key)) radiance += lw[key];
    return emitter_optics(instance_emissivity(run, key));
}

// Sunlight that a scatterer at `point`, facing the walk with `facing`,
// sends toward it: reflected when the sun is on the walk's side, else
// transmitted.
float sun_estimate(const LeafRRTRun& run, int32_t band, const LeafRRTOptics& o, const float3& facing,
                   const float3& point, const transport::ActiveTurbidMedia& active, uint32_t& fault) {
    const float* sun = run.params->sun_irradiance.or_null();
    if (sun == nullptr || !(sun[band] > 0.0f)) return 0.0f;
    const float c = dot(run.sun_direction, facing);
    if (!(std::fabs(c) > 0.0f)) return 0.0f;
    const float f = c > 0.0f ? o.r : o.t;
    if (!(f > 0.0f)) return 0.0f;
    const LeafSegmentTransmittance s =
        leaf_rrt_trace_segment(run, run.sun_direction, band, point + kStep * run.sun_direction, active);
    fault = s.fault;
    return sun[band] * (f * kInvPi) * std::fabs(c) * (s.turbid_transmittance * s.surface_transmittance);
}

// Analog roulette; false when the walk is absorbed.
bool scatter(const LeafRRTOptics& o, const float3& facing, RNG& rng, float3& direction) {
    const float u = rng.next_float();
    if (u < o.a) return false;
    direction = sample_cosine_direction(u < o.a + o.r ? facing : -facing, rng);
    return true;
}

}  // namespace

LeafRRTOptics leaf_rrt_leaf_optics(const LeafRRTRun& run, int32_t medium, const float3& position, int32_t key,
                                   int32_t band, bool back) {
    const auto& media = run.scene->optical_turbid_media();
    if (medium < 0 || static_cast<std::size_t>(medium) >= media.size()) return {};
    const int32_t material = media[static_cast<std::size_t>(medium)].material_id;
    const ClosureSceneView& view = run.closures;
    if (material < 0 || material >= view.material_count) return {};
    const MaterialData& m = view.materials[material];
    FieldContext context;  // a leaf: normal +z, no texture coordinates, no primitive
    context.position = position;
    context.instance_id = key;
    context.material_id = m.property_index;
    context.band = band;
    context.wavelength_nm = band_wavelength_or(view, band, 0.0f);
    context.is_back_face = back;
    return optics_of(evaluate_optical_closure(view, m, context));
}

LeafRRTRun make_leaf_rrt_run(const EmbreeSceneManager& scene, const requests::LeafRRTRequest& params) {
    LeafRRTRun run;
    run.scene = &scene;
    run.query.scene = &scene;
    run.tables = turbid_scene_tables(scene);
    run.params = &params;
    if (!params.thermal_mode && scene.emission_modes().thermal()) {
        run.shortwave = std::make_shared<const CompiledSceneFields>(scene.compile_shortwave_fields());
        run.closures = scene.closure_view(*run.shortwave);
    } else {
        run.closures = scene.closure_view();
    }
    run.sun_direction = normalized(params.sun_direction);
    run.instance_count = scene.num_instances();
    run.primitive_count = scene.n_primitives();
    run.scene_temperatures = scene.primitive_state().current_temperatures(run.primitive_count);
    run.scene_emissivities = scene.primitive_state().current_emissivities(run.primitive_count);
    run.sky = make_requested_sky(scene, params.n_bands, params.sky_directional_table.or_null(),
                                 params.sky_diffuse_radiance.or_null());
    return run;
}

namespace {

// The sun segment's visitor: the media attenuate (an open end inside them
// lets nothing through), surfaces let through their transmittance.
struct SunSegmentVisitor {
    const LeafRRTRun* run;
    int32_t band;
    LeafSegmentTransmittance out;

    float extinction(EmbreeTurbidWalk& w) const noexcept {
        return transport::active_extinction(*w.tables, w.active, w.direction);
    }
    bool pass(const EmbreeTurbidWalk& w, const transport::Segment& s, float sigma) noexcept {
        if (w.active.count == 0) return true;
        out.turbid_transmittance *= std::exp(-sigma * s.length);
        if (!(out.turbid_transmittance < 1e-6f)) return true;
        out.turbid_transmittance = 0.0f;
        return false;
    }
    bool cross(EmbreeTurbidWalk& w, const transport::Segment& s) const { return w.cross(s); }
    bool surface(EmbreeTurbidWalk& w, const transport::Segment& s) {
        out.blocked = true;
        const LeafRRTOptics o = surface_optics(*run, s.hit, band);
        if (!o.valid()) {  // the sun behind it is unknown, and stays visibly so
            out.surface_transmittance = kNaN;
            return false;
        }
        if (!(o.t > 0.0f)) {
            out.surface_transmittance = 0.0f;
            return false;
        }
        out.surface_transmittance *= o.t;
        if (out.surface_transmittance < 1e-6f) {
            out.surface_transmittance = 0.0f;
            return false;
        }
        w.origin = s.hit.position + kStep * w.direction;
        return true;
    }
};

}  // namespace

LeafSegmentTransmittance leaf_rrt_trace_segment(const LeafRRTRun& run, const float3& direction, int32_t band,
                                                float3 origin, const transport::ActiveTurbidMedia& active) {
    EmbreeTurbidWalk w(run.query, run.tables, transport::kLeafSegmentWalk, origin, direction);
    w.active = active;
    SunSegmentVisitor visit{&run, band, {}};
    switch (transport::walk_straight(w, visit)) {
        case transport::WalkEnd::left_scene:
        case transport::WalkEnd::stopped: break;
        case transport::WalkEnd::blocked_open: visit.out.turbid_transmittance = 0.0f; break;
        case transport::WalkEnd::fault: visit.out.fault = w.fault; break;
        case transport::WalkEnd::set_full:
        case transport::WalkEnd::exhausted:
            visit.out.turbid_transmittance = 0.0f;
            visit.out.surface_transmittance = 0.0f;
            break;
    }
    return visit.out;
}

float leaf_rrt_sample_ray(const LeafRRTRun& run, int32_t band, RNG& rng, float3 origin, float3 direction,
                          const transport::ActiveTurbidMedia& active, uint32_t& fault) {
    using transport::TransportEventKind;
    const requests::LeafRRTRequest& q = *run.params;
    if (q.max_depth <= 0) return 0.0f;
    EmbreeTurbidWalk w(run.query, run.tables, transport::kEventWalk, origin, direction);
    w.active = active;
    float radiance = 0.0f;
    int32_t depth = 0;
    while (depth < q.max_depth) {
        const transport::TransportEvent e = transport::next_transport_event(w, rng);
        switch (e.kind) {
            case TransportEventKind::escape: return radiance + run.sky.radiance(w.direction, band);
            case TransportEventKind::tile_exit:
                // wraps are bounded by the repetition count, not by max_depth
                if (!w.wrap(TileExit{e.distance, e.tile_axis})) {
                    fault = w.fault;
                    return 0.0f;
                }
                break;
            case TransportEventKind::medium_boundary:
                if (!w.cross(e.medium, e.boundary_key, e.hit.position)) return radiance;
                ++depth;
                break;
            case TransportEventKind::surface: {
                const float3 n = e.hit.normal;
                const float3 facing = dot(w.direction, n) > 0.0f ? -n : n;
                const LeafRRTOptics o = q.thermal_mode ? thermal_surface(run, e.hit, radiance)
                                                     : surface_optics(run, e.hit, band);
                if (!o.valid()) return kNaN;
                radiance += sun_estimate(run, band, o, facing, e.hit.position, w.active, fault);
                if (fault != 0) return 0.0f;
                if (!scatter(o, facing, rng, w.direction)) return radiance;
                w.origin = e.hit.position + kStep * w.direction;
                ++depth;
                break;
            }
            case TransportEventKind::collision: {
                const OpticalTurbidMediumData* medium = run.tables.medium(e.medium);
                if (medium == nullptr) {
                    fault = transport::transport_error_code(transport::TransportError::active_medium_outside_table);
                    return 0.0f;
                }
                const float3 n = sample_leaf_normal(medium->leaf_angle_type, w.direction, rng);
                const bool back = dot(n, w.direction) > 0.0f;
                const float3 facing = back ? -n : n;
                const LeafRRTOptics o = q.thermal_mode
                                          ? thermal_leaf(run, e.boundary_key, radiance)
                                          : leaf_rrt_leaf_optics(run, e.medium, e.position, e.boundary_key, band, back);
                if (!o.valid()) return kNaN;
                radiance += sun_estimate(run, band, o, facing, e.position, w.active, fault);
                if (fault != 0) return 0.0f;
                if (!scatter(o, facing, rng, w.direction)) return radiance;
                w.origin = e.position + kStep * w.direction;
                ++depth;
                break;
            }
        }
    }
    return radiance;
}

}  // namespace tarn::embree
