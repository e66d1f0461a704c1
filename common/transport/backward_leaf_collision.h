#pragma once
// A backward path colliding with a leaf inside a vegetation medium, on the
// CPU and in the device programs: the sun reflected or transmitted by the
// leaf toward the path, the leaves' thermal or fluorescence emission, and
// scattering by the leaf material. The context adds media, media_count,
// kServesSpectralSources and, when set, collision_source(key) (a handle of the
// resident spectral source serving a boundary instance, false when none) to those of the path
// events and instance emission.

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/illumination/scene_settings.h"
#include "common/media/turbid_medium_optics.h"
#include "common/sampling/pcg32.h"
#include "common/scene/table_entry.h"
#include "common/surfaces/registered_surface_entries.h"
#include "common/transport/backward_path_events.h"
#include "common/transport/backward_turbid_path.h"
#include "common/transport/leaf_side_sampling.h"
#include "common/transport/optical_event_classes.h"
#include "common/transport/turbid_instance_emission.h"
#include "common/transport/turbid_spectral_collision.h"

namespace tarn::transport {

struct BackwardLeaf {
    LeafEmissionSite site;
    LeafSide side;  // frame about the normal turned toward the path, wo, lower face
    float3 wi_sun;  // sun direction in the leaf frame
    bool at_segment_end = false;  // collision_at_segment_end
};

namespace leaf_collision_detail {

// The sun through the media toward the leaf, reflected or transmitted toward
// the path; `model` is the leaf's surface, shared with its scattering.
// Returns the fault word of the sun path.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE TARN_DEVICE_INLINE uint32_t add_leaf_sun(const Ctx& c, const BackwardTurbidPath<Query>& path, const BackwardLeaf& leaf,
                                       surface::RegisteredSurfaceVertex& model, Rec& rec) {
    const float cosine = std::fabs(leaf.wi_sun.z);
    if (!(cosine > 0.0f)) return 0;
    // The leaf is no surface of the scene: the way toward the sun starts at
    // it, or off the boundary it lies on as a ray scattered there leaves it.
    float3 origin = leaf.site.position;
    ActiveTurbidMedia media = path.walk.active;
    if (leaf.at_segment_end) {
        TurbidWalk<Query> toward = path.walk;
        toward.direction = c.sun;
        if (!toward.leave_collision(origin, true)) return toward.fault;
        origin = toward.origin;
        media = toward.active;
    }
    const ActiveTurbidMedia* observation = path.camera_observation();
    const auto tally = [&](int32_t b, float transmittance) {
        if (!(transmittance > 1e-8f)) return;
        const double value = static_cast<double>(model.evaluate(b, leaf.side.local.wo, leaf.wi_sun, false)) *
                             c.solar_irradiance(b) * cosine * transmittance * rec.throughput[b];
        rec.accumulate(b, kEventMedium, path.order, c.request, value);
    };
    const auto visibility = [&](int32_t band) {
        return turbid_visibility(c.query, c.tables, c.sun, origin, band, media, observation, -path.walk.direction);
    };
    if (!c.has_homogeneous) {
        const TurbidVisibility v = visibility(-1);
        if (v.blocked) return v.fault;
        const float t = observation != nullptr ? v.hotspot : v.plain;
        for (int32_t b = 0; b < c.bands; ++b) tally(b, t);
        return 0;
    }
    for (int32_t b = 0; b < c.bands; ++b) {
        const TurbidVisibility v = visibility(b);
        if (v.fault != 0) return v.fault;
        tally(b, observation != nullptr ? v.hotspot : v.plain);
    }
    return 0;
}

// The resident source field at the collision, every band: `source` is the
// context's handle of the field serving the instance, located and read by
// the overloads for it. Returns the fault word of a field that cannot answer.
template <class Ctx, class Query, class Source, class Rec>
TARN_HOST_DEVICE uint32_t add_spectral_source(const Ctx& c, const BackwardTurbidPath<Query>& path,
                                              const BackwardLeaf& leaf, const Source& source, Rec& rec) {
    const auto at = locate_turbid_spectral_collision(source, leaf.site.position, leaf.site.leaf_normal);
    if (at.fault != 0) return at.fault;
    for (int32_t b = 0; b < c.bands; ++b) {
        uint32_t fault = 0;
        const float value = turbid_spectral_collision_value(at, static_cast<uint64_t>(b), leaf.side.back, fault);
        if (fault != 0) return fault;
        rec.accumulate(b, kEventEmission, path.order, c.request, static_cast<double>(value) * rec.throughput[b]);
    }
    return 0;
}

// Thermal emission or fluorescence of the leaves, from a resident source
// field where one serves the collision, else from the instance's state.
// Fluorescence is emitted in the SIF-only mode alone, as at surfaces: a
// reflective or thermal image holds none. Returns the first fault word.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE TARN_DEVICE_INLINE uint32_t add_leaf_emission(const Ctx& c, const BackwardTurbidPath<Query>& path,
                                            const BackwardLeaf& leaf, Rec& rec) {
    if (c.mode == EmissionMode::Optical) return 0;
    if constexpr (Ctx::kServesSpectralSources) {
        const auto source = c.collision_source(leaf.site.key);
        if (source) return add_spectral_source(c, path, leaf, source, rec);
    }
    return c.mode == EmissionMode::Thermal ? add_instance_thermal_emission(c, path, leaf.site, rec)
                                           : add_instance_fluorescence(c, path, leaf.site, rec);
}

}  // namespace leaf_collision_detail

// The collision at `distance` along the path's ray in its active media
// (`at_segment_end`: collision_at_segment_end). False when the path ends
// there; else the path continues from the leaf with one more event.
template <class Ctx, class Query, class Rec>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE bool backward_leaf_collision(const Ctx& c, BackwardTurbidPath<Query>& path,
                                                                   float distance, bool at_segment_end, RNG& rng,
                                                                   Rec& rec) {
    using namespace leaf_collision_detail;
    ++path.order;
    if (path.on_camera_ray()) path.travel_on_camera_ray(distance);
    const ActiveTurbidMedia& a = path.walk.active;
    // The colliding entry, in proportion to its extinction along the ray.
    const CombinedFreePath pick = sample_combined_free_path(c.media, c.media_count, a.medium_ids, a.count,
                                                            path.walk.direction, 0.0f, rng.next_float());
    if (pick.selected_slot < 0 || !table_has_entry(pick.medium_id, c.media_count)) return false;
    const OpticalTurbidMediumData& medium = c.media[pick.medium_id];
    if (!table_has_entry(medium.material_id, c.closures.material_count)) return false;

    BackwardLeaf leaf;
    leaf.site.position = path.walk.origin + distance * path.walk.direction;
    leaf.site.key = a.instance_ids[pick.selected_slot];
    leaf.site.material = &c.closures.materials[medium.material_id];
    leaf.site.material_id = medium.material_id;
    leaf.side = sample_leaf_side(medium.leaf_angle_type, path.walk.direction, rng);
    const float3 n = leaf.side.local.frame.normal;
    leaf.site.leaf_normal = leaf.side.back ? -n : n;
    leaf.wi_sun = leaf.side.local.frame.to_local(c.sun);
    leaf.at_segment_end = at_segment_end;

    surface::RegisteredSurfaceVertex model(c.closures, leaf.site.material, leaf.side.back, nullptr, &leaf.site.position,
                                           leaf.site.key);
    if (c.mode == EmissionMode::Optical && !path.ok(add_leaf_sun(c, path, leaf, model, rec))) return false;
    if (!path.ok(add_leaf_emission(c, path, leaf, rec))) return false;
    // The next direction off the leaf, with the throughput weighted.
    float3 next;
    if (!sample_backward_scattering(c, leaf.site.material, nullptr, &leaf.site.position, leaf.site.key, leaf.side.back,
                                    model, leaf.side.local.frame, leaf.side.local.wo, path.events, rng, rec, next))
        return false;
    path.walk.direction = next;
    if (path.walk.leave_collision(leaf.site.position, at_segment_end)) path.walk.move_back_into_tile();
    if (!path.ok(path.walk.fault)) return false;
    ++path.events;
    return true;
}

}  // namespace tarn::transport
