#include "embree/media/active_turbid_media.h"

#include <stdexcept>

#include "common/geometry/vector_math.h"
#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {
namespace {

using backend::TransportFailure;

void append_or_fail(ActiveTurbidMedia& media, int32_t medium_id, int32_t instance_id) {
    if (media.contains_instance(instance_id)) return;
    if (media.count == kMaxActiveTurbidMedia) throw TransportFailure(backend::kActiveRegionCapacityExceeded);
    media.toggle(medium_id, instance_id);
}

// One boundary query: the point lies inside every medium whose nearest
// crossing along the probe leaves it.
ActiveTurbidMedia by_boundary_query(const EmbreeSceneManager& scene, float3 origin, float3 direction, float t_near) {
    ActiveTurbidMedia result;
    const MediumBoundaryHits hits = scene.trace_medium_boundaries(origin, direction, t_near);
    if (!hits.complete) throw TransportFailure(backend::kBoundaryQueryCapacityExceeded);
    for (int32_t k = 0; k < hits.count; ++k) {
        if (hits.exits[k]) append_or_fail(result, hits.medium_ids[k], hits.instance_ids[k]);
    }
    return result;
}

// Closest-hit probing: only the first crossing of each instance decides. The
// probe walks until it leaves the scene, so that a medium boundary is never
// missed; like the boundary query it holds at most 128 distinct medium
// instances and refuses more. Ordinary surfaces and repeated crossings do not
// count against that budget; the step cap only guards against a probe that
// cannot advance.
ActiveTurbidMedia by_probe(const EmbreeSceneManager& scene, float3 origin, float3 direction) {
    constexpr int kMaxSteps = 1 << 16;
    ActiveTurbidMedia result;
    int32_t visited[kMaxBoundaryInstances];
    int32_t visited_count = 0;
    float3 point = origin;
    const auto& media = scene.optical_turbid_media();
    for (int step = 0; step < kMaxSteps; ++step) {
        const backend::RayHit hit = scene.trace_ray(point, direction, 1e-4f, 1e30f, false);
        if (!hit.hit) return result;
        point = hit.position + 2e-4f * direction;
        const int32_t medium = scene.medium_of_material(hit.material_id);
        if (medium < 0) continue;
        bool seen = false;
        for (int32_t k = 0; k < visited_count && !seen; ++k) seen = visited[k] == hit.instance_id;
        if (seen) continue;
        // The same limit the boundary query has: refusing beats a silently wrong set.
        if (visited_count == kMaxBoundaryInstances) throw TransportFailure(backend::kBoundaryQueryCapacityExceeded);
        visited[visited_count++] = hit.instance_id;
        if (static_cast<std::size_t>(medium) >= media.size())
            throw std::out_of_range("material maps to an optical turbid medium that does not exist");
        const int32_t orientation = media[static_cast<std::size_t>(medium)].orientation;
        const bool leaves = hit.is_back_face ? orientation == 1 : orientation == -1;
        if (leaves) append_or_fail(result, medium, hit.instance_id);
    }
    throw TransportFailure(backend::kBoundaryQueryCapacityExceeded);
}

}  // namespace

bool ActiveTurbidMedia::contains_instance(int32_t instance_id) const noexcept {
    for (int32_t k = 0; k < count; ++k)
        if (instance_ids[k] == instance_id) return true;
    return false;
}

void travel_observed(ActiveTurbidMedia& active, ActiveTurbidMedia& observation, float length) noexcept {
    for (int32_t k = 0; k < active.count; ++k) active.path_lengths[k] += length;
    for (int32_t e = 0; e < observation.count; ++e)
        if (active.contains_instance(observation.instance_ids[e])) observation.path_lengths[e] += length;
}

bool observe_media(ActiveTurbidMedia& observation, const ActiveTurbidMedia& media) noexcept {
    for (int32_t k = 0; k < media.count; ++k) {
        if (observation.contains_instance(media.instance_ids[k])) continue;
        if (!observation.toggle(media.medium_ids[k], media.instance_ids[k])) return false;
    }
    return true;
}

bool ActiveTurbidMedia::toggle(int32_t medium_id, int32_t instance_id) noexcept {
    for (int32_t k = 0; k < count; ++k) {
        if (instance_ids[k] != instance_id) continue;
        for (int32_t j = k + 1; j < count; ++j) {
            medium_ids[j - 1] = medium_ids[j];
            instance_ids[j - 1] = instance_ids[j];
            path_lengths[j - 1] = path_lengths[j];
        }
        --count;
        return true;
    }
    if (count == kMaxActiveTurbidMedia) return false;
    medium_ids[count] = medium_id;
    instance_ids[count] = instance_id;
    path_lengths[count] = 0.0f;
    ++count;
    return true;
}

ActiveTurbidMedia media_containing_origin(const EmbreeSceneManager& scene, float3 origin, const float3& direction,
                                          float t_near) {
    // The boundary query sees medium boundaries only in scenes built with the
    // argument filters; anywhere else (a homogeneous medium no mesh bounds, or
    // media changed since the build) the probe finds the media.
    if (scene.has_argument_filters()) return by_boundary_query(scene, origin, direction, t_near);
    return by_probe(scene, origin, direction);
}

}  // namespace tarn::embree
