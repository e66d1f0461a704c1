#pragma once
// The ray work of the turbid leaf radiative transfer, on the CPU and in the
// device programs: an analog walk from a leaf sample outward (sky where it
// escapes, sun scattered toward it at every surface or leaf it meets,
// emission in longwave mode), the straight transmittance toward the sun
// through media (a surface shadows it), and one ray of one (sample, band)
// with its own stream. The walk's query is the turbid walk's (trace,
// media_containing, walk_stop); the sky answers radiance(direction, band).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/closures/closure_scene_view.h"
#include "common/closures/material_closures.h"
#include "common/closures/thermal_closure.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/geometry/constants.h"
#include "common/geometry/surface_point.h"
#include "common/geometry/vector_math.h"
#include "common/media/leaf_normal_sampling.h"
#include "common/sampling/cosine_direction.h"
#include "common/sampling/medium_lead_in.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/ray_offset.h"
#include "common/scene/table_entry.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/transport_events.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_scene_tables.h"
#include "common/transport/turbid_walk.h"

namespace tarn::transport {

constexpr float kLeafRRTStefanBoltzmann = 5.670374e-8f;
constexpr float kLeafRRTDefaultEmissivity = 0.98f;

// Reflectance, transmittance and absorptance at a scattering point; all NaN
// for a material that cannot be evaluated.
struct LeafRRTOptics {
    float r = std::numeric_limits<float>::quiet_NaN();
    float t = std::numeric_limits<float>::quiet_NaN();
    float a = std::numeric_limits<float>::quiet_NaN();
    TARN_HOST_DEVICE bool valid() const noexcept { return !(r != r); }
};

// The longwave sources of a thermal walk: per-instance radiance and
// emissivity, the caller's per-primitive temperatures (with emissivities,
// taking over from the scene's), else the scene's, each as many as were
// published. Every pointer may be null.
struct LeafRRTLongwave {
    const float* instance_lw_radiance = nullptr;
    const float* instance_emissivity = nullptr;
    int32_t instance_count = 0;
    const float* request_temperatures = nullptr;
    const float* request_emissivities = nullptr;
    int32_t request_values = 0;
    const float* scene_temperatures = nullptr;
    const float* scene_emissivities = nullptr;
    int32_t scene_temperature_count = 0;
    int32_t scene_emissivity_count = 0;
};

// What the walks read, gathered once per run.
template <class Query, class Sky>
struct LeafRRTWalkRun {
    Query query;
    TurbidSceneTables tables;
    ClosureSceneView closures;
    Sky sky;
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // unit
    const float* sun_irradiance = nullptr;   // per band, or null
    int32_t sunlit_band = -1;                // leaf_rrt_sunlit_band of the call's bands
    bool thermal_mode = false;
    int32_t max_depth = 0;  // events of one walk
    LeafRRTLongwave longwave;
};

TARN_HOST_DEVICE inline LeafRRTOptics leaf_rrt_optics_of(const OpticalClosure& c) {
    if (!c.valid) return {};
    LeafRRTOptics o;
    o.r = std::min(std::max(c.reflectance, 0.0f), 1.0f);
    o.t = std::min(1.0f - o.r, std::max(c.transmittance, 0.0f));
    o.a = std::max(1.0f - o.r - o.t, 0.0f);
    return o;
}

// Optics of the surface `hit` in `band`; NaN without a valid material. Like a
// leaf (below), a surface reads its material's compiled row under every
// field-program profile, so that a soil of type 0, 1 or 13 takes the optics
// of its matching surface here as on the Vulkan pass.
TARN_HOST_DEVICE inline LeafRRTOptics leaf_rrt_surface_optics(const ClosureSceneView& view,
                                                              const backend::RayHit& hit, int32_t band) {
    if (!table_has_entry(hit.material_id, view.material_count)) return {};
    FieldContext context = field_context_from_hit(hit, HitDifferentials::CopyIfPresent);
    context.band = band;
    context.wavelength_nm = band_wavelength_or(view, band, 0.0f);
    context.is_back_face = hit.is_back_face;
    const CompiledOpticalProperty* property = optical_property_of(view, view.materials[hit.material_id]);
    if (property == nullptr) return {};
    return leaf_rrt_optics_of(evaluate_optical_closure(view.fields, *property, context));
}

// Optics of a leaf of medium `medium` at `position`, on its lower face when
// `back`; NaN outside the table or without a valid leaf material. A leaf
// reads its material's compiled row under every field-program profile, as
// the Vulkan pass does: the direct parameters of the profile "constant"
// serve registered surfaces alone, and would leave the leaves of a medium
// bounded by a material of type 0, 1 or 13 (compiled as its matching
// surface) without optics.
TARN_HOST_DEVICE inline LeafRRTOptics leaf_rrt_leaf_optics(const TurbidSceneTables& tables,
                                                           const ClosureSceneView& view, int32_t medium,
                                                           const float3& position, int32_t key, int32_t band,
                                                           bool back) {
    const OpticalTurbidMediumData* m = tables.medium(medium);
    if (m == nullptr) return {};
    const int32_t material = m->material_id;
    if (!table_has_entry(material, view.material_count)) return {};
    const MaterialData& data = view.materials[material];
    FieldContext context;  // a leaf: normal +z, no texture coordinates, no primitive
    context.position = position;
    context.instance_id = key;
    context.material_id = data.property_index;
    context.band = band;
    context.wavelength_nm = band_wavelength_or(view, band, 0.0f);
    context.is_back_face = back;
    const CompiledOpticalProperty* property = optical_property_of(view, data);
    if (property == nullptr) return {};
    return leaf_rrt_optics_of(evaluate_optical_closure(view.fields, *property, context));
}

TARN_HOST_DEVICE inline LeafRRTOptics leaf_rrt_emitter_optics(float emissivity) {
    LeafRRTOptics o;
    o.r = 1.0f - emissivity;
    o.t = 0.0f;
    o.a = emissivity;
    return o;
}

TARN_HOST_DEVICE inline bool leaf_rrt_instance_in_range(const LeafRRTLongwave& l, int32_t instance) {
    return table_has_entry(instance, l.instance_count);
}

TARN_HOST_DEVICE inline float leaf_rrt_instance_emissivity(const LeafRRTLongwave& l, int32_t instance) {
    return l.instance_emissivity != nullptr && leaf_rrt_instance_in_range(l, instance)
               ? std::min(std::max(l.instance_emissivity[instance], 0.0f), 1.0f)
               : kLeafRRTDefaultEmissivity;
}

// A temperature that does not emit (emitting_temperature) gives none.
TARN_HOST_DEVICE inline float leaf_rrt_emission(float emissivity, float temperature) {
    if (!emitting_temperature(temperature)) return 0.0f;
    return kLeafRRTStefanBoltzmann * emissivity * temperature * temperature * temperature * temperature / kPi;
}

// Longwave: a surface emits its instance's radiance when positive, else by
// its primitive's temperature (the request's arrays, else the scene's).
TARN_HOST_DEVICE inline LeafRRTOptics leaf_rrt_thermal_surface(const LeafRRTLongwave& l, const backend::RayHit& hit,
                                                               float& radiance) {
    const int32_t instance = hit.instance_id;
    const float e_instance = leaf_rrt_instance_emissivity(l, instance);
    const bool has_lw = l.instance_lw_radiance != nullptr && leaf_rrt_instance_in_range(l, instance);
    const float lw = has_lw ? l.instance_lw_radiance[instance] : 0.0f;
    if (has_lw && lw > 0.0f) {
        radiance += lw;
        return leaf_rrt_emitter_optics(e_instance);
    }
    const int32_t p = hit.global_primitive_id;
    const bool requested = l.request_temperatures != nullptr && l.request_emissivities != nullptr &&
                           l.request_values >= 0;
    if (requested && table_has_entry(p, l.request_values)) {
        const float e = l.request_emissivities[p];
        radiance += leaf_rrt_emission(e, l.request_temperatures[p]);
        return leaf_rrt_emitter_optics(e);
    }
    if (!requested && l.scene_temperatures != nullptr && table_has_entry(p, l.scene_temperature_count)) {
        const bool published_emissivity =
            l.scene_emissivities != nullptr && table_has_entry(p, l.scene_emissivity_count);
        const float e = published_emissivity ? l.scene_emissivities[p] : e_instance;
        radiance += leaf_rrt_emission(e, l.scene_temperatures[p]);
        return leaf_rrt_emitter_optics(e);
    }
    if (has_lw) radiance += lw;
    return leaf_rrt_emitter_optics(e_instance);
}

// Longwave: a leaf emits its instance's radiance at every collision.
TARN_HOST_DEVICE inline LeafRRTOptics leaf_rrt_thermal_leaf(const LeafRRTLongwave& l, int32_t key, float& radiance) {
    if (l.instance_lw_radiance != nullptr && leaf_rrt_instance_in_range(l, key)) radiance += l.instance_lw_radiance[key];
    return leaf_rrt_emitter_optics(leaf_rrt_instance_emissivity(l, key));
}

// What reaches a point of the straight segment toward the sun.
struct LeafSunSegment {
    float turbid_transmittance = 1.0f;
    // The sun in view past the surfaces, as the factor of the direct beam:
    // 1 where no surface hides it, 0 where one does or the segment could not
    // be followed to its end, NaN where the one that hides it has optics that
    // cannot be evaluated, so that the sample never looks valid.
    float visibility = 1.0f;
    bool blocked = false;  // met a surface that bounds no medium
    uint32_t fault = 0;    // why the segment could not be followed (transport_fault.h)
};

// The sun segment's visitor: the media attenuate (an open end inside them
// lets nothing through), and a surface that bounds no medium is a shadow,
// as in the image and the multiband balance. A translucent surface sends
// the sun it transmits on diffusely, and the walks that meet it gather
// that once; passing the beam through it as well would count that light
// twice.
template <class Query>
struct LeafSunSegmentVisitor {
    const ClosureSceneView* closures;
    int32_t band;
    LeafSunSegment out;

    TARN_HOST_DEVICE float extinction(TurbidWalk<Query>& w) const noexcept {
        return active_extinction(*w.tables, w.active, w.direction);
    }
    TARN_HOST_DEVICE bool pass(const TurbidWalk<Query>& w, const Segment& s, float sigma) noexcept {
        if (w.active.count == 0) return true;
        out.turbid_transmittance *= std::exp(-sigma * (s.length + s.lead_in));
        if (!(out.turbid_transmittance < 1e-6f)) return true;
        out.turbid_transmittance = 0.0f;
        return false;
    }
    TARN_HOST_DEVICE bool cross(TurbidWalk<Query>& w, const Segment& s) const { return w.cross(s); }
    TARN_HOST_DEVICE bool surface(TurbidWalk<Query>&, const Segment& s) {
        out.blocked = true;
        // The beam ends here whatever the surface's optics; they are
        // evaluated only to mark the light unknown where they cannot be.
        out.visibility = leaf_rrt_surface_optics(*closures, s.hit, band).valid()
                             ? 0.0f
                             : std::numeric_limits<float>::quiet_NaN();
        return false;
    }
};

// Toward the sun from `origin` with the media of `active` (the caller's set
// is not changed); `band` serves the closures of crossed surfaces.
template <class Query, class Sky>
TARN_HOST_DEVICE LeafSunSegment leaf_rrt_trace_segment(const LeafRRTWalkRun<Query, Sky>& run, const float3& direction,
                                                       int32_t band, float3 origin, const ActiveTurbidMedia& active,
                                                       RayStart start = RayStart{kOffsetRayTMin, false},
                                                       float lead_in = 0.0f) {
    TurbidWalk<Query> w(run.query, run.tables, kLeafSegmentWalk, origin, direction);
    w.start = start;
    w.lead_in = lead_in;
    w.active = active;
    LeafSunSegmentVisitor<Query> visit{&run.closures, band, {}};
    switch (walk_straight(w, visit)) {
        case WalkEnd::left_scene:
        case WalkEnd::stopped: break;
        case WalkEnd::blocked_open: visit.out.turbid_transmittance = 0.0f; break;
        case WalkEnd::fault: visit.out.fault = w.fault; break;
        case WalkEnd::set_full:
        case WalkEnd::exhausted:
            visit.out.turbid_transmittance = 0.0f;
            visit.out.visibility = 0.0f;
            break;
    }
    return visit.out;
}

// Sunlight that a scatterer, facing the walk with `facing`, sends toward it:
// reflected when the sun is on the walk's side, else transmitted. `from` is
// where its way toward the sun starts: off a surface (ray_offset.h), or at a
// leaf of a medium.
template <class Query, class Sky>
TARN_HOST_DEVICE float leaf_rrt_sun_estimate(const LeafRRTWalkRun<Query, Sky>& run, int32_t band,
                                             const LeafRRTOptics& o, const float3& facing, const float3& from,
                                             const ActiveTurbidMedia& active, uint32_t& fault, float lead_in = 0.0f) {
    if (run.sun_irradiance == nullptr || !(run.sun_irradiance[band] > 0.0f)) return 0.0f;
    const float c = dot(run.sun_direction, facing);
    if (!(std::fabs(c) > 0.0f)) return 0.0f;
    const float f = c > 0.0f ? o.r : o.t;
    if (!(f > 0.0f)) return 0.0f;
    const LeafSunSegment s =
        leaf_rrt_trace_segment(run, run.sun_direction, band, from, active, RayStart{kOffsetRayTMin, false}, lead_in);
    fault = s.fault;
    return run.sun_irradiance[band] * (f * kInvPi) * std::fabs(c) * (s.turbid_transmittance * s.visibility);
}

// Analog roulette; false when the walk is absorbed.
TARN_HOST_DEVICE inline bool leaf_rrt_scatter(const LeafRRTOptics& o, const float3& facing, RNG& rng,
                                              float3& direction) {
    const float u = rng.next_float();
    if (u < o.a) return false;
    direction = sample_cosine_direction(u < o.a + o.r ? facing : -facing, rng);
    return true;
}

// Radiance arriving at the walk's start from `direction`. The walk is
// absorbed, reflected or transmitted at each event by the local optics, so
// it carries no weight. A walk that meets a surface or leaf whose material
// cannot be evaluated (outside longwave mode) ends with NaN, so the sample
// never looks valid. A walk that could not be followed returns 0 with
// `fault` set (transport_fault.h).
template <class Query, class Sky>
TARN_HOST_DEVICE float leaf_rrt_sample_ray(const LeafRRTWalkRun<Query, Sky>& run, int32_t band, RNG& rng,
                                           float3 origin, float3 direction, const ActiveTurbidMedia& active,
                                           uint32_t& fault, RayStart start = RayStart{kOffsetRayTMin, false},
                                           float lead_in = 0.0f) {
    if (run.max_depth <= 0) return 0.0f;
    TurbidWalk<Query> w(run.query, run.tables, kEventWalk, origin, direction);
    w.start = start;  // as leaf_rrt_walk_start leaves the sample
    w.lead_in = lead_in;
    w.active = active;
    float radiance = 0.0f;
    int32_t depth = 0;
    while (depth < run.max_depth) {
        const TransportEvent e = next_transport_event(w, rng);
        if (w.fault != 0) {
            fault = w.fault;
            return 0.0f;
        }
        switch (e.kind) {
            case TransportEventKind::escape: return radiance + run.sky.radiance(w.direction, band);
            case TransportEventKind::tile_exit:
                // Wraps are bounded by the repetition count, not by max_depth,
                // and end early on the query's stop word: the call then stops
                // and the ray adds nothing.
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
                const LeafRRTOptics o = run.thermal_mode ? leaf_rrt_thermal_surface(run.longwave, e.hit, radiance)
                                                         : leaf_rrt_surface_optics(run.closures, e.hit, band);
                if (!o.valid()) return std::numeric_limits<float>::quiet_NaN();
                const backend::RayHit& h = e.hit;
                const float3 toward_sun =
                    offset_ray_origin(h.position, h.position_error, h.geometric_normal, run.sun_direction);
                radiance += leaf_rrt_sun_estimate(run, band, o, facing, toward_sun, w.active, fault,
                                                  medium_lead_in(h.position, toward_sun, h.geometric_normal,
                                                                 run.sun_direction));
                if (fault != 0) return 0.0f;
                if (!leaf_rrt_scatter(o, facing, rng, w.direction)) return radiance;
                w.origin = offset_ray_origin(h.position, h.position_error, h.geometric_normal, w.direction);
                w.leave_surface(h.position, h.geometric_normal);
                ++depth;
                break;
            }
            case TransportEventKind::collision: {
                const OpticalTurbidMediumData* medium = run.tables.medium(e.medium);
                if (medium == nullptr) {
                    fault = transport_error_code(TransportError::active_medium_outside_table);
                    return 0.0f;
                }
                const float3 n = sample_leaf_normal(medium->leaf_angle_type, w.direction, rng);
                const bool back = dot(n, w.direction) > 0.0f;
                const float3 facing = back ? -n : n;
                const LeafRRTOptics o =
                    run.thermal_mode
                        ? leaf_rrt_thermal_leaf(run.longwave, e.boundary_key, radiance)
                        : leaf_rrt_leaf_optics(run.tables, run.closures, e.medium, e.position, e.boundary_key, band,
                                               back);
                if (!o.valid()) return std::numeric_limits<float>::quiet_NaN();
                radiance += leaf_rrt_sun_estimate(run, band, o, facing, e.position, w.active, fault);
                if (fault != 0) return 0.0f;
                if (!leaf_rrt_scatter(o, facing, rng, w.direction)) return radiance;
                if (!w.leave_collision(e.position, e.at_segment_end)) {
                    fault = w.fault;
                    return 0.0f;
                }
                ++depth;
                break;
            }
        }
    }
    return radiance;
}

// The media active at a leaf sample: its listed entries offsets[s] ..
// offsets[s + 1] (the first 8) when it has any, or else its own medium under
// its own key. The three lists may be null.
TARN_HOST_DEVICE inline ActiveTurbidMedia leaf_sample_media(const int32_t* offsets, const int32_t* medium_ids,
                                                            const int32_t* instance_ids, int32_t s, int32_t medium,
                                                            int32_t key) {
    ActiveTurbidMedia active;
    if (offsets != nullptr && medium_ids != nullptr && instance_ids != nullptr && offsets[s] < offsets[s + 1]) {
        for (int32_t k = offsets[s]; k < offsets[s + 1]; ++k) {
            if (active.count == kMaxActiveTurbidMedia) break;
            active.medium_ids[active.count] = medium_ids[k];
            active.instance_ids[active.count] = instance_ids[k];
            ++active.count;
        }
    } else if (medium >= 0) {
        active.count = 1;
        active.medium_ids[0] = medium;
        active.instance_ids[0] = key;
    }
    return active;
}

// The face a leaf sample stands on, if any (leaf_rrt_sample_face).
struct LeafRRTFace {
    bool found = false;
    bool wall = false;  // a medium's
    float3 normal{0.0f, 0.0f, 1.0f};  // unit
};

// One leaf sample as its rays read it.
struct LeafRRTPoint {
    float3 position;
    float3 normal;  // unit
    int32_t medium = -1;
    int32_t key = -1;  // its boundary key (instance)
    ActiveTurbidMedia active;
    LeafRRTFace face;
};

TARN_HOST_DEVICE inline float3 leaf_rrt_unit_normal(const float3& given) {
    return (1.0f / std::sqrt(dot(given, given))) * given;
}

// Absorptance of one leaf face; 1 outside any medium. In longwave a face
// reports all that reaches it: the caller takes the leaf's emissivity of it,
// once (the leaf material's shortwave optics say nothing of its emissivity).
template <class Query, class Sky>
TARN_HOST_DEVICE float leaf_rrt_face_absorptance(const LeafRRTWalkRun<Query, Sky>& run, const LeafRRTPoint& leaf,
                                                 int32_t band, bool back) {
    if (leaf.medium < 0 || run.thermal_mode) return 1.0f;
    return leaf_rrt_leaf_optics(run.tables, run.closures, leaf.medium, leaf.position, leaf.key, band, back).a;
}

// The least step a walk takes off its sample: 2^-20 of the scene's extent
// (as start_clearance.h), so that a sample whose coordinates carry no
// rounding (one at the origin) leaves it too, and the first ray, which looks
// from distance 0, does not meet the face the sample lies on.
TARN_HOST_DEVICE inline float leaf_rrt_start_floor(float scene_extent) noexcept {
    return scene_extent * (1.0f / 1048576.0f);
}

// How far from a face a sample at `p` may lie and still stand on it: the
// rounding of a face's centroid (the mean of its corners, after an instance
// transform) and of a tracer's test of that face against a ray from it, 4
// floats of the sample's largest coordinate, at least leaf_rrt_start_floor.
// The step off a sample is 16 floats: a face farther ahead than this but
// within the step (a leaf 5 mm over a ground 10 km up) is one the walk meets.
TARN_HOST_DEVICE inline float leaf_rrt_on_face_bound(const float3& p, float scene_extent) noexcept {
    return fmaxf(0x1p-22f * largest_component(abs3(p)), leaf_rrt_start_floor(scene_extent));
}

// The face a sample at `p` of unit normal `n` stands on: one that probes
// across it, along n and along each axis, each from twice
// leaf_rrt_on_face_bound behind it to as far past it, find within that
// bound of it (a mesh element's centroid lies on its face, on either side as
// rounding has it). A probe's line lies a float beside the sample, which
// moves where it meets the face, but not the distance to it that it gives.
template <class Probe>
TARN_HOST_DEVICE LeafRRTFace leaf_rrt_sample_face(const TurbidSceneTables& tables, const Probe& hit_within,
                                                  const float3& p, const float3& n) {
    LeafRRTFace face;
    const float on_face = leaf_rrt_on_face_bound(p, tables.extent);
    const float reach = 2.0f * on_face;
    for (int k = 0; k < 4; ++k) {
        const float3 e = k == 0 ? n : float3{k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f, k == 3 ? 1.0f : 0.0f};
        const backend::RayHit hit = hit_within(p - reach * e, e, 2.0f * reach);
        if (!hit.hit || !(fabsf((hit.t - reach) * dot(e, hit.geometric_normal)) <= on_face)) continue;
        face.found = true;
        face.wall = tables.medium_of_material(hit.material_id) >= 0;
        face.normal = hit.geometric_normal;
        break;
    }
    return face;
}

// Where a walk from the sample `leaf` toward `d` starts: its rays look from
// a step off the sample along d, the rounding bound of its own coordinates
// (surface_point.h, ray_offset.h), as a surface is left, at least
// leaf_rrt_start_floor, so a sample a fraction of a millimetre from a face
// finds it at any scale. The walk itself goes from the sample, so that its
// media count over that step too: 10 km up the step is a centimetre, and a
// leaf face under a metre of leaves got 1 % more light than they let
// through.
// - A face the sample stands on (its `face`, or one a probe along the walk's
//   line meets within leaf_rrt_on_face_bound of it) is left as a surface
//   is, off it along its normal with the media counted from its plane
//   (TurbidWalk::leave_surface): a step along d clears it by the step times
//   the cosine alone, and a ray grazing it met it again. Past a medium's
//   wall, whose caller cannot say which side the sample is on, the media
//   are found again there.
// - A face clear ahead (a leaf 5 mm over a ground 10 km up) is met, the
//   rays looking from halfway to it.
// The probe goes from the sample, as the walk's rays do, so that it meets
// what they would, as far as a lead-in may reach (8 steps) or as the line
// stays within that bound of the plane of the sample's normal (a ray
// grazing the face a sample stands on meets it metres away).
// A step across the tile wall starts the walk at the step's end, back
// inside the tile, with its media found there, as after a wrap.
// `hit_within(p, d, t)` is the closest hit from p up to t.
template <class Query, class Sky, class Probe>
TARN_HOST_DEVICE TurbidWalk<Query> leaf_rrt_walk_start(const LeafRRTWalkRun<Query, Sky>& run, const Probe& hit_within,
                                                       const LeafRRTPoint& leaf, const float3& d) {
    const float3 p = leaf.position;
    const float floor = leaf_rrt_start_floor(run.tables.extent);
    const float error = fmaxf(surface_error(abs3(p), d), floor);
    const float3 start = offset_ray_origin(p, error, d, d);
    TurbidWalk<Query> w(run.query, run.tables, kEventWalk, start, d);
    w.active = leaf.active;
    w.start = kOffsetRayStart;
    if (w.move_back_into_tile()) return w;
    w.origin = p;
    LeafRRTFace face = leaf.face;
    if (!face.found) {
        const float step = length(start - p);
        const float on_face = leaf_rrt_on_face_bound(p, run.tables.extent);
        const backend::RayHit hit = hit_within(p, d, fmaxf(kMaxLeadIn * step, on_face / fabsf(dot(d, leaf.normal))));
        if (!hit.hit) {
            w.start = RayStart{step, false};
            return w;
        }
        if (hit.t * fabsf(dot(d, hit.geometric_normal)) > on_face) {
            w.start = RayStart{0.5f * hit.t, false};
            return w;
        }
        face.wall = run.tables.medium_of_material(hit.material_id) >= 0;
        face.normal = hit.geometric_normal;
    }
    w.origin = offset_ray_origin(p, fmaxf(surface_error(abs3(p), face.normal), floor), face.normal, d);
    w.leave_surface(p, face.normal);
    if (!w.move_back_into_tile() && face.wall) w.find_media();
    return w;
}

// Where one ray's results go: the sample's entry of each output (band-major
// by the caller) and its sunlit probability.
struct LeafRRTTallies {
    float* top;
    float* bottom;
    float* direct_top;
    float* direct_bottom;
    float* sunlit;
};

// The band whose sun trace gives a sample its sunlit probability: the first
// band the sun lights (-1 when none is). The probability is geometry, not
// light, so a dark band 0 beside lit ones must not leave every sample shaded.
TARN_HOST_DEVICE inline int32_t leaf_rrt_sunlit_band(const float* sun_irradiance, int32_t bands) {
    if (sun_irradiance == nullptr) return -1;
    for (int32_t b = 0; b < bands; ++b)
        if (sun_irradiance[b] > 0.0f) return b;
    return -1;
}

// Ray `ray` of the sample in `band`: a walk from each face, weighted by
// `weight` (pi / rays) and the face's absorptance, and on the first ray the
// direct sun with its transmittance (the sunlit probability from the first
// lit band, leaf_rrt_sunlit_band).
// Its stream is seeded by (sample, band, ray) and the run's `sequence`, so
// results ignore who traces which ray. Returns 0, or the fault of a walk
// that could not be followed (nothing more is added then).
template <class Query, class Sky, class Probe>
TARN_HOST_DEVICE uint32_t leaf_rrt_ray(const LeafRRTWalkRun<Query, Sky>& run, const Probe& hit_within,
                                       const LeafRRTPoint& leaf, int32_t sample, int32_t band, int32_t ray,
                                       uint64_t sequence, float weight, float a_top, float a_bottom,
                                       const LeafRRTTallies& out) {
    RNG rng;
    rng.seed(static_cast<uint64_t>(sample) * 1000003ull + static_cast<uint64_t>(band) * 9176ull +
                 static_cast<uint64_t>(ray),
             sequence);
    uint32_t fault = 0;
    const float3 up = sample_cosine_direction(leaf.normal, rng);
    const TurbidWalk<Query> from_top = leaf_rrt_walk_start(run, hit_within, leaf, up);
    if (from_top.fault != 0) return from_top.fault;
    const float top = leaf_rrt_sample_ray(run, band, rng, from_top.origin, up, from_top.active, fault, from_top.start,
                                          from_top.lead_in);
    if (fault != 0) return fault;
    *out.top += top * weight * a_top;
    const float3 down = sample_cosine_direction(-leaf.normal, rng);
    const TurbidWalk<Query> from_bottom = leaf_rrt_walk_start(run, hit_within, leaf, down);
    if (from_bottom.fault != 0) return from_bottom.fault;
    const float bottom =
        leaf_rrt_sample_ray(run, band, rng, from_bottom.origin, down, from_bottom.active, fault, from_bottom.start,
                            from_bottom.lead_in);
    if (fault != 0) return fault;
    *out.bottom += bottom * weight * a_bottom;
    if (ray != 0 || run.sun_irradiance == nullptr || !(run.sun_irradiance[band] > 0.0f)) return 0;
    const float3 u = run.sun_direction;
    const TurbidWalk<Query> toward_sun = leaf_rrt_walk_start(run, hit_within, leaf, u);
    if (toward_sun.fault != 0) return toward_sun.fault;
    const LeafSunSegment t =
        leaf_rrt_trace_segment(run, u, band, toward_sun.origin, toward_sun.active, toward_sun.start, toward_sun.lead_in);
    if (t.fault != 0) return t.fault;
    const float c = dot(leaf.normal, u);
    const float f = std::fabs(c) * run.sun_irradiance[band] * t.visibility;
    // The leaf plane itself counts as lighting the upper face (with weight 0).
    const bool upper = c >= 0.0f;
    const float a = upper ? a_top : a_bottom;
    *(upper ? out.top : out.bottom) += t.turbid_transmittance * f * a;
    if (!t.blocked) *(upper ? out.direct_top : out.direct_bottom) += f * a;
    if (band == run.sunlit_band) *out.sunlit = t.blocked ? 0.0f : t.turbid_transmittance;
    return 0;
}

}  // namespace tarn::transport
