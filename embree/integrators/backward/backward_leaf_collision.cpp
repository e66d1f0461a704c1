#include "embree/integrators/backward/backward_leaf_collision.h"

#include <cmath>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/surfaces/registered_surface_entries.h"
#include "common/transport/turbid_spectral_collision.h"
#include "embree/integrators/backward/backward_path_events.h"
#include "embree/integrators/backward/turbid_instance_emission.h"
#include "embree/integrators/shared/photon_scattering.h"

namespace tarn::embree {
namespace {

using product::kEventEmission;
using product::kEventMedium;

struct Leaf {
    LeafEmissionSite site;
    PhotonLeaf side;  // frame about the normal turned toward the path, wo, lower face
    float3 wi_sun;    // sun direction in the leaf frame
};

// The leaf's registered model toward the path for light arriving from `wi`
// (leaf frame); `model` is the leaf's surface, shared with its scattering.
double leaf_value(const Leaf& leaf, surface::RegisteredSurfaceVertex& model, int32_t band, const float3& wi) {
    return model.evaluate(band, leaf.side.local.wo, wi, false);
}

// The sun through the media toward the leaf, reflected or transmitted toward
// the path. Returns the fault word of the sun path.
uint32_t add_leaf_sun(const BackwardContext& c, const TurbidPath& path, const Leaf& leaf,
                      surface::RegisteredSurfaceVertex& model, product::OpticalSampleRecord& rec) {
    const float cosine = std::fabs(leaf.wi_sun.z);
    if (!(cosine > 0.0f)) return 0;
    const float3 origin = leaf.site.position + kRayStep * c.sun;
    const transport::ActiveTurbidMedia* observation = path.camera_observation();
    const auto tally = [&](int32_t b, float transmittance) {
        if (!(transmittance > 1e-8f)) return;
        const double value = leaf_value(leaf, model, b, leaf.wi_sun) * c.solar_irradiance(b) * cosine *
                             transmittance * rec.throughput[b];
        rec.accumulate(b, kEventMedium, path.order, c.request, value);
    };
    if (!c.has_homogeneous) {
        const transport::TurbidVisibility v = turbid_sun_visibility(c, path, origin, -1, observation);
        if (v.blocked) return v.fault;
        const float t = observation != nullptr ? v.hotspot : v.plain;
        for (int32_t b = 0; b < c.bands; ++b) tally(b, t);
        return 0;
    }
    for (int32_t b = 0; b < c.bands; ++b) {
        const transport::TurbidVisibility v = turbid_sun_visibility(c, path, origin, b, observation);
        if (v.fault != 0) return v.fault;
        tally(b, observation != nullptr ? v.hotspot : v.plain);
    }
    return 0;
}

// The resident source field at the collision, every band. Returns the fault
// word of a field that cannot answer.
uint32_t add_spectral_source(const BackwardContext& c, const TurbidPath& path, const Leaf& leaf,
                             const transport::TurbidCollisionSource& source, product::OpticalSampleRecord& rec) {
    if (source.fault != 0) return source.fault;
    if (c.bands < 1) return 0;
    const transport::TurbidSpectralCollision at =
        transport::locate_turbid_spectral_collision(source, leaf.site.position, leaf.site.leaf_normal);
    if (at.fault != 0) return at.fault;
    for (int32_t b = 0; b < c.bands; ++b) {
        uint32_t fault = 0;
        const float value = transport::turbid_spectral_collision_value(at, static_cast<uint64_t>(b), leaf.side.back, fault);
        if (fault != 0) return fault;
        rec.accumulate(b, kEventEmission, path.order, c.request, static_cast<double>(value) * rec.throughput[b]);
    }
    return 0;
}

// Thermal emission or fluorescence of the leaves, from a resident source
// field where one serves the collision, else from the instance's state.
// Fluorescence is emitted in the SIF-only mode alone, as at surfaces: a
// reflective or thermal image holds none. Returns the first fault word.
uint32_t add_leaf_emission(const BackwardContext& c, const TurbidPath& path, const Leaf& leaf,
                           product::OpticalSampleRecord& rec) {
    if (c.mode == EmissionMode::Optical) return 0;
    const transport::TurbidCollisionSource* source = c.collision_sources.find(leaf.site.key);
    if (source != nullptr) return add_spectral_source(c, path, leaf, *source, rec);
    return c.mode == EmissionMode::Thermal ? add_instance_thermal_emission(c, path, leaf.site, rec)
                                           : add_instance_fluorescence(c, path, leaf.site, rec);
}

// Samples the path's next direction off the leaf and weights the throughput.
bool scatter_at_leaf(const BackwardContext& c, TurbidPath& path, const Leaf& leaf,
                     surface::RegisteredSurfaceVertex& model, RNG& rng, product::OpticalSampleRecord& rec) {
    float3 next;
    if (!sample_backward_scattering(c, leaf.site.material, nullptr, &leaf.site.position, leaf.site.key,
                                    leaf.side.back, model, leaf.side.local.frame, leaf.side.local.wo, path.events,
                                    rng, rec, next))
        return false;
    path.walk.direction = next;
    path.walk.origin = leaf.site.position + kRayStep * next;
    return true;
}

}  // namespace

bool backward_leaf_collision(const BackwardContext& c, TurbidPath& path, float distance, RNG& rng,
                             product::OpticalSampleRecord& rec) {
    ++path.order;
    if (path.on_camera_ray()) path.travel_on_camera_ray(distance);
    const transport::ActiveTurbidMedia& a = path.walk.active;
    // The colliding entry, in proportion to its extinction along the ray.
    const CombinedFreePath pick =
        sample_combined_free_path(c.media, c.media_count, a.medium_ids, a.count, path.walk.direction, 0.0f, rng.next_float());
    if (pick.selected_slot < 0 || pick.medium_id < 0 || pick.medium_id >= c.media_count) return false;
    const OpticalTurbidMediumData& medium = c.media[pick.medium_id];
    if (medium.material_id < 0 || medium.material_id >= c.closures.material_count) return false;

    Leaf leaf;
    leaf.site.position = path.walk.origin + distance * path.walk.direction;
    leaf.site.key = a.instance_ids[pick.selected_slot];
    leaf.site.material = &c.closures.materials[medium.material_id];
    leaf.site.material_id = medium.material_id;
    leaf.side = sample_photon_leaf(medium.leaf_angle_type, path.walk.direction, rng);
    const float3 n = leaf.side.local.frame.normal;
    leaf.site.leaf_normal = leaf.side.back ? -n : n;
    leaf.wi_sun = leaf.side.local.frame.to_local(c.sun);

    surface::RegisteredSurfaceVertex model(c.closures, leaf.site.material, leaf.side.back, nullptr,
                                           &leaf.site.position, leaf.site.key);
    if (c.mode == EmissionMode::Optical && !path.ok(add_leaf_sun(c, path, leaf, model, rec))) return false;
    if (!path.ok(add_leaf_emission(c, path, leaf, rec))) return false;
    if (!scatter_at_leaf(c, path, leaf, model, rng, rec)) return false;
    path.walk.move_back_into_tile();
    if (!path.ok(path.walk.fault)) return false;
    ++path.events;
    return true;
}

}  // namespace tarn::embree
