/*
 * Follows a straight ray toward the sun through media, boundaries and periodic tiles, and turns
 * the optical depth it gathers into a transmittance. The trace either reports the path as blocked
 * or sums extinction times length over its segments, and keeps separate sums for the instances
 * that an observation path also crossed. The hotspot step then replaces the plain attenuation of
 * those shared instances with a conditional one. Visibility runs both steps and returns the plain
 * and the hotspot value together.
 */
#include "embree/integrators/turbid_sun_path.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "common/geometry/vector_math.h"
#include "common/sampling/periodic_tiling.h"
#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {
namespace {

// Bounds the walk even if boundaries and wraps keep following one another; what happens at the
// limit depends on the media in the scene.
constexpr int kMaxSunPathSegments = 128;

const OpticalTurbidMediumData& medium_at(const EmbreeSceneManager& scene, int32_t id) {
    const auto& media = scene.optical_turbid_media();
    if (id < 0 || static_cast<std::size_t>(id) >= media.size())
        throw std::out_of_range("active turbid medium " + std::to_string(id) + " is outside the medium table");
    return media[static_cast<std::size_t>(id)];
}

// An index outside the table reads as 0 and so adds no extinction.
float spectral_value(const EmbreeSceneManager& scene, int64_t index) noexcept {
    const auto& table = scene.spectral_params();
    return index >= 0 && static_cast<std::size_t>(index) < table.size() ? table[static_cast<std::size_t>(index)]
                                                                         : 0.0f;
}

// Extinction of the sun path in one medium: a homogeneous medium attenuates
// with the band's absorption plus scattering, or its majorant without a band.
float sun_path_extinction(const EmbreeSceneManager& scene, const OpticalTurbidMediumData& medium, int32_t band,
                          const float3& direction) noexcept {
    if (medium.medium_kind != kHomogeneousMediumKind || band < 0) return medium_extinction(medium, direction.z);
    // A medium's absorption values for all bands come first and its scattering values follow. With
    // offset 40, 5 bands and band 2, absorption is entry 42 and scattering entry 47.
    const int64_t absorption = static_cast<int64_t>(medium.homogeneous_spectral_offset) + band;
    return spectral_value(scene, absorption) + spectral_value(scene, absorption + scene.num_bands());
}

// The scene passes boundaries at the origin (skip) only where it installed
// its argument filters, that is with a homogeneous medium; elsewhere a
// boundary met within the skip window is stepped over here, so that a path
// restarted on a boundary does not meet it again.
backend::RayHit trace_segment(const EmbreeSceneManager& scene, const float3& origin, const float3& direction,
                              float t_min, bool skip) {
    const backend::RayHit hit = scene.trace_ray(origin, direction, t_min, 1e30f, skip);
    if (!skip || !hit.hit || !(hit.t < 1e-4f) || scene.medium_of_material(hit.material_id) < 0) return hit;
    return scene.trace_ray(origin, direction, 1e-4f, 1e30f, false);
}

bool holds_homogeneous_medium(const EmbreeSceneManager& scene) noexcept {
    for (const OpticalTurbidMediumData& m : scene.optical_turbid_media())
        if (m.medium_kind == kHomogeneousMediumKind) return true;
    return false;
}

}  // namespace

// With a band, the `active` argument is ignored and replaced by a probe at the origin; without
// one, the caller's set must already describe the media around the origin, because crossings only
// toggle it.
TurbidSunPath trace_turbid_sun_path(const EmbreeSceneManager& scene, const float3& direction,
                                    const ActiveTurbidMedia* observation, int32_t band, float3 origin,
                                    ActiveTurbidMedia active) {
    TurbidSunPath path;
    const bool banded = band >= 0;
    // With a band the set is found afresh at every restart, and rays that
    // restart on a boundary skip it instead of stepping off it.
    float t_min = banded ? 0.0f : 1e-4f;
    bool skip = false;
    if (banded) active = media_containing_origin(scene, origin, direction, 0.0f);
    const RepetitionSettings& tile = scene.repetition();
    int32_t wraps = 0;

    for (int segment = 0; segment < kMaxSunPathSegments; ++segment) {
        const backend::RayHit hit = trace_segment(scene, origin, direction, t_min, skip);
        const float hit_t = hit.hit ? hit.t : 1e16f;
        const TileExit exit = periodic_tile_exit(origin, direction, tile.scene_x_size, tile.scene_y_size);
        const bool tiling = wraps < tile.num_repetitions && exit.axis >= 0;
        // A hit just before the wall also wraps: at 4.9997 with the wall at 5, the sum 5.0002
        // passes the test, and the attenuated length is 4.9997.
        const bool wrap = tiling && (!hit.hit || hit_t + 0.0005f >= exit.t);
        const float length = wrap ? std::min(hit_t, exit.t) : hit_t;

        if (active.count > 0) {
            float sigma = 0.0f;
            for (int32_t k = 0; k < active.count; ++k)
                sigma += sun_path_extinction(scene, medium_at(scene, active.medium_ids[k]), band, direction);
            // With zero extinction the path goes on, and the 1e16 length then adds nothing to the
            // depth.
            if (!hit.hit && !wrap && sigma > 0.0f) {
                path.blocked = true;  // the medium is open toward the sun
                return path;
            }
            path.optical_depth += sigma * length;
            if (observation != nullptr) {
                // Slots follow the observation's order and are matched by instance, not medium, so
                // two instances of one medium stay apart. Their depth uses the extinction without
                // a band, so it can differ from the share added to the total.
                for (int32_t e = 0; e < observation->count; ++e) {
                    for (int32_t k = 0; k < active.count; ++k) {
                        if (active.instance_ids[k] != observation->instance_ids[e]) continue;
                        const OpticalTurbidMediumData& m = medium_at(scene, active.medium_ids[k]);
                        path.slot_distance[e] += length;
                        path.slot_optical_depth[e] += medium_extinction(m, direction.z) * length;
                        break;
                    }
                }
            }
        }
        if (!hit.hit && !wrap) return path;  // left the scene

        const int32_t medium = hit.hit ? scene.medium_of_material(hit.material_id) : -1;
        if (wrap) {
            // Past the scene's heights with nothing around, every further tile
            // is empty: the path has left the scene (instead of using up its
            // segments on wraps and being taken as blocked).
            if (!hit.hit && active.count == 0 &&
                leaves_scene_heights(origin, direction, scene.bounds().min_z, scene.bounds().max_z))
                return path;
            // A surface at the wall, within the tolerance, blocks before the wrap can carry the
            // path past it. With the wall at 5, one at 5.0003 blocks, while one at 6 does not and
            // the path wraps.
            if (hit.hit && medium < 0 && hit_t <= exit.t + 0.0005f) {
                path.blocked = true;
                return path;
            }
            wrap_periodic_position(origin, direction, exit.axis, exit.t, tile.scene_x_size, tile.scene_y_size);
            origin = origin + 2e-4f * direction;
            // The wrap lands elsewhere in the tile, so the set is probed anew and not carried
            // over.
            active = media_containing_origin(scene, origin, direction, 0.0f);
            ++wraps;
        } else if (medium < 0) {
            path.blocked = true;
            return path;
        } else if (banded || medium_at(scene, medium).medium_kind == kHomogeneousMediumKind) {
            // The origin stays exactly on the boundary. The next trace gets past it by skipping
            // when there is a band, and by the 1e-4 minimum distance otherwise.
            origin = hit.position;
            active = media_containing_origin(scene, origin, direction, 1e-4f);
        } else {
            // Toggling must come with the step beyond the boundary: meeting the same triangle
            // twice would undo the change.
            if (!active.toggle(medium, hit.instance_id)) {
                path.blocked = true;
                return path;
            }
            origin = hit.position + 2e-4f * direction;
        }
        if (banded) {
            t_min = 0.0f;
            skip = true;
        }
    }
    // Running out of segments is an error in a scene with a homogeneous medium; in other scenes
    // the sun counts as hidden.
    if (holds_homogeneous_medium(scene)) throw backend::TransportFailure(backend::kBoundaryTraversalLimitExceeded);
    path.blocked = true;
    return path;
}

float turbid_hotspot_sun_transmittance(const EmbreeSceneManager& scene, const TurbidSunPath& path,
                                       const ActiveTurbidMedia& observation, const float3& sun_direction,
                                       const float3& view_direction) {
    const auto& media = scene.optical_turbid_media();
    float product = 1.0f;
    float shared = 0.0f;
    const int32_t count = std::min(observation.count, static_cast<int32_t>(kMaxActiveTurbidMedia));
    for (int32_t e = 0; e < count; ++e) {
        const int32_t id = observation.medium_ids[e];
        const float d = path.slot_distance[e];
        const float tau = path.slot_optical_depth[e];
        // A slot the sun path did not cross is left out of both the product and the shared depth,
        // so whatever it added to the total stays in the plain exponential.
        if (id < 0 || static_cast<std::size_t>(id) >= media.size() || !(d > 0.0f) || !(tau > 0.0f)) continue;
        product *= conditional_hotspot_transmittance(media[static_cast<std::size_t>(id)], tau, d,
                                                     observation.path_lengths[e], sun_direction, view_direction);
        shared += tau;
    }
    // With a total depth of 1.5 and 0.9 shared, the unshared media give exp(-0.6), multiplied by
    // the conditional factors. The clamp keeps a shared sum above the total from yielding a factor
    // over 1.
    return std::exp(-std::max(path.optical_depth - shared, 0.0f)) * product;
}

// A blocked path returns early with both transmittances at their defaults, so callers need to look
// at `blocked` first. Without an observation there is nothing shared, and the hotspot value equals
// the plain one.
TurbidVisibility turbid_visibility(const EmbreeSceneManager& scene, const float3& direction, const float3& origin,
                                   int32_t band, const ActiveTurbidMedia& active,
                                   const ActiveTurbidMedia* observation, const float3& observation_direction) {
    TurbidVisibility v;
    const TurbidSunPath path = trace_turbid_sun_path(scene, direction, observation, band, origin, active);
    if (path.blocked) {
        v.blocked = true;
        return v;
    }
    v.plain = std::exp(-path.optical_depth);
    v.hotspot = observation != nullptr ? turbid_hotspot_sun_transmittance(scene, path, *observation, direction,
                                                                          observation_direction)
                                       : v.plain;
    return v;
}

}  // namespace tarn::embree
