/*
 * Handles one leaf hit inside a vegetation medium for a backward path. backward_leaf_collision
 * picks the crown the leaf belongs to, samples the leaf's orientation, and then adds sunlight and
 * emission with the throughput the path arrived with. Only after that does scatter_at_leaf
 * multiply the throughput and overwrite the ray, so the order of these steps matters. In a
 * periodic scene the new origin is finally brought back into the tile. The helpers share the Leaf
 * record, whose side frame holds the directions used by the surface model.
 */
#include "embree/integrators/backward_leaf_collision.h"

#include <cmath>

#include "common/closures/material_closures.h"
#include "common/geometry/vector_math.h"
#include "common/surfaces/registered_surface_entries.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/photon_boundary_events.h"
#include "embree/integrators/photon_scattering.h"
#include "embree/integrators/turbid_instance_emission.h"
#include "embree/integrators/turbid_spectral_collision.h"

namespace tarn::embree {
namespace {

using tarn::product::kEventEmission;
using tarn::product::kEventMedium;

constexpr float kThroughputFloor = 9.999999974752427e-7f;

struct Leaf {
    LeafEmissionSite site;
    PhotonLeaf side;  // frame about the normal turned toward the path, wo, lower face
    float3 wi_sun;    // sun direction in the leaf frame
};

// The surface model gets no surface hit here, only the leaf's position and instance key; both
// directions are in the leaf frame.
double leaf_value(const BackwardContext& c, const Leaf& leaf, int32_t band, const float3& wi, bool thermal) {
    return surface::embree::evaluate_registered_surface(c.closures, *leaf.site.material, band, leaf.side.local.wo, wi,
                                                        leaf.side.back, thermal, nullptr, &leaf.site.position,
                                                        leaf.site.key);
}

void add_leaf_sun(const BackwardContext& c, const TurbidPath& path, const Leaf& leaf,
                  product::OpticalSampleRecord& rec) {
    const float cosine = std::fabs(leaf.wi_sun.z);
    if (!(cosine > 0.0f)) return;
    const float3 origin = leaf.site.position + 2e-4f * c.sun;
    const ActiveTurbidMedia* observation = path.camera_observation();
    const auto tally = [&](int32_t b, float transmittance) {
        if (!(transmittance > 1e-8f)) return;
        const double value = leaf_value(c, leaf, b, leaf.wi_sun, false) * c.solar_irradiance(b) * cosine *
                             transmittance * rec.throughput[b];
        rec.accumulate(b, kEventMedium, path.order, c.request, value);
    };
    // Without homogeneous media one sun path serves every band. Homogeneous coefficients differ by
    // band, so the branch below traces one path for each.
    if (!c.has_homogeneous) {
        const TurbidSunVisibility v = turbid_sun_visibility(c, path, origin, -1, observation);
        if (v.blocked) return;
        const float t = observation != nullptr ? v.hotspot : v.plain;
        for (int32_t b = 0; b < c.bands; ++b) tally(b, t);
        return;
    }
    for (int32_t b = 0; b < c.bands; ++b) {
        const TurbidSunVisibility v = turbid_sun_visibility(c, path, origin, b, observation);
        tally(b, observation != nullptr ? v.hotspot : v.plain);
    }
}

// The resident source field of the mode at the collision, every band.
void add_spectral_source(const BackwardContext& c, const TurbidPath& path, const Leaf& leaf, int32_t mode,
                         product::OpticalSampleRecord& rec) {
    if (c.bands < 1) return;
    const EmbreeSceneManager& s = *c.scene;
    const TurbidSpectralCollision at = locate_turbid_spectral_collision(
        s.turbid_fields(), s.turbid_domains(), leaf.site.key, leaf.site.position, leaf.site.leaf_normal, mode, 0);
    for (int32_t b = 0; b < c.bands; ++b) {
        const float value = turbid_spectral_collision_value(at, static_cast<uint64_t>(b), leaf.side.back);
        rec.accumulate(b, kEventEmission, path.order, c.request, static_cast<double>(value) * rec.throughput[b]);
    }
}

void add_leaf_emission(const BackwardContext& c, const TurbidPath& path, const Leaf& leaf,
                       product::OpticalSampleRecord& rec) {
    const EmbreeSceneManager& s = *c.scene;
    const auto has_field = [&](int32_t mode) {
        return find_turbid_collision_owner(s.turbid_fields(), s.turbid_domains(), leaf.site.key, mode) != nullptr;
    };
    if (c.mode == EmissionMode::Thermal) {
        if (has_field(1)) add_spectral_source(c, path, leaf, 1, rec);
        else add_instance_thermal_emission(c, path, leaf.site, rec);
    }
    if (c.mode == EmissionMode::SifOnly && has_field(2)) add_spectral_source(c, path, leaf, 2, rec);
    else add_instance_fluorescence(c, path, leaf.site, rec);
}

// Samples the path's next direction off the leaf and weights the throughput.
bool scatter_at_leaf(const BackwardContext& c, TurbidPath& path, const Leaf& leaf, RNG& rng,
                     product::OpticalSampleRecord& rec) {
    // The three numbers are drawn even for a leaf without a registered surface, so the count taken
    // from the stream here does not depend on the material. The sampler gets them in reverse
    // order.
    const float d1 = rng.next_float(), d2 = rng.next_float(), d3 = rng.next_float();
    const MaterialData& m = *leaf.site.material;
    // Stands for materials with no registered surface model: their f is 0 below, so every band
    // falls to 0 and the path ends.
    float3 wi{0.0f, 0.0f, 1.0f};
    float pdf = 1.0f;
    const bool registered = m.type == MaterialType::RegisteredSurface && is_registered_surface_model(m.surface_model_id);
    if (registered) {
        const float u[3] = {d3, d2, d1};
        surface::embree::BackwardSurfaceSamplingVisitor visit{&c.closures, &m, nullptr, &leaf.site.position,
                                                              leaf.site.key, leaf.side.back, false,
                                                              &leaf.side.local.wo, u, &wi, &pdf};
        visit(surface::embree::RegisteredSurfaceAdapter{m.surface_model_id});
        // pdf divides below and |wi.z| multiplies, so a tiny pdf or a direction in the leaf plane
        // ends the path instead of giving a huge or zero weight.
        if (pdf < 1e-8f || !(std::fabs(wi.z) > 0.0f)) return false;
    }
    const bool thermal = c.mode == EmissionMode::Thermal;
    bool alive = false;
    for (int32_t b = 0; b < c.bands; ++b) {
        const double f = registered ? leaf_value(c, leaf, b, wi, thermal) : 0.0;
        // One direction serves all bands: f = 0.1, |wi.z| = 0.8 and pdf = 0.4 scale a band by 0.2.
        // A single band above the floor keeps the whole path alive.
        rec.throughput[b] = f * std::fabs(wi.z) / pdf * rec.throughput[b];
        alive = alive || rec.throughput[b] > kThroughputFloor;
    }
    if (!alive) return false;
    if (path.events >= c.rr_depth && !forward_russian_roulette(rec.throughput, rng)) return false;
    path.ray.d = normalized(leaf.side.local.frame.to_world(wi));
    // Stepping along the new direction, just written to path.ray.d, puts the origin on the side
    // the path leaves by.
    path.ray.o = leaf.site.position + 2e-4f * path.ray.d;
    return true;
}

}  // namespace

void keep_path_in_tile(const BackwardContext& c, const float3& leaf, TurbidPath& path) {
    const RepetitionSettings& tile = c.repetition;
    const auto inside = [&](const float3& p) {
        return p.x >= 0.0f && p.x <= tile.scene_x_size && p.y >= 0.0f && p.y <= tile.scene_y_size;
    };
    // In a tile 10 wide, a leaf at x = 9.9999 left along +x starts at about 10.0001 and goes on to
    // be moved; nothing is done when the origin is still inside or the leaf was outside already.
    if (tile.num_repetitions <= 0 || !inside(leaf) || inside(path.ray.o)) return;
    keep_photon_in_tile(*c.scene, path.ray.o);
    path.active = media_containing_origin(*c.scene, path.ray.o, path.ray.d, 0.0f);
}

bool backward_leaf_collision(const BackwardContext& c, TurbidPath& path, float distance, RNG& rng,
                             product::OpticalSampleRecord& rec) {
    // Raised first, so the sunlight and emission added at this leaf count under this collision's
    // order.
    ++path.order;
    if (path.on_camera_ray()) path.travel_on_camera_ray(distance);
    // A reference into the path, whose media keep_path_in_tile may replace; the instance id is
    // therefore read out before that call.
    const ActiveTurbidMedia& a = path.active;
    // The colliding entry, in proportion to its extinction along the ray.
    const CombinedFreePath pick =
        sample_combined_free_path(c.media, c.media_count, a.medium_ids, a.count, path.ray.d, 0.0f, rng.next_float());
    if (pick.selected_slot < 0 || pick.medium_id < 0 || pick.medium_id >= c.media_count) return false;
    const OpticalTurbidMediumData& medium = c.media[pick.medium_id];
    if (medium.material_id < 0 || medium.material_id >= c.closures.material_count) return false;

    Leaf leaf;
    leaf.site.position = path.ray.o + distance * path.ray.d;
    leaf.site.key = a.instance_ids[pick.selected_slot];
    leaf.site.material = &c.closures.materials[medium.material_id];
    leaf.site.material_id = medium.material_id;
    leaf.side = sample_photon_leaf(medium.leaf_angle_type, path.ray.d, rng);
    const float3 n = leaf.side.local.frame.normal;
    // The frame's normal faces the path, so on the lower face it is turned back to the normal as
    // sampled.
    leaf.site.leaf_normal = leaf.side.back ? -n : n;
    leaf.wi_sun = leaf.side.local.frame.to_local(c.sun);

    if (c.mode == EmissionMode::Optical) add_leaf_sun(c, path, leaf, rec);
    add_leaf_emission(c, path, leaf, rec);
    if (!scatter_at_leaf(c, path, leaf, rng, rec)) return false;
    keep_path_in_tile(c, leaf.site.position, path);
    ++path.events;
    return true;
}

}  // namespace tarn::embree
