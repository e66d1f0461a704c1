#include "embree/media/media_containing_origin.h"

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/transport/transport_failure.h"
#include "common/transport/transport_fault.h"
#include "embree/embree_scene_manager.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {
namespace {

using transport::ActiveTurbidMedia;

// Adds an entry for a medium the point lies in; 0 or the capacity failure.
uint32_t append(ActiveTurbidMedia& media, int32_t medium_id, int32_t instance_id) {
    if (media.contains_instance(instance_id)) return 0;
    if (media.count == kMaxActiveTurbidMedia) return backend::kActiveRegionCapacityExceeded;
    media.toggle(medium_id, instance_id);
    return 0;
}

// One boundary query: the point lies inside every medium whose nearest
// crossing along the probe leaves it.
uint32_t by_boundary_query(const EmbreeSceneManager& scene, float3 origin, float3 direction, float t_near,
                           ActiveTurbidMedia& out) {
    const MediumBoundaryHits hits = scene.trace_medium_boundaries(origin, direction, t_near);
    if (!hits.complete) return backend::kBoundaryQueryCapacityExceeded;
    for (int32_t k = 0; k < hits.count; ++k) {
        if (!hits.exits[k]) continue;
        if (const uint32_t code = append(out, hits.medium_ids[k], hits.instance_ids[k])) return code;
    }
    return 0;
}

// Closest-hit probing: only the first crossing of each instance decides. The
// probe walks until it leaves the scene, so that a medium boundary is never
// missed; like the boundary query it holds at most 128 distinct medium
// instances and refuses more. Ordinary surfaces and repeated crossings do not
// count against that budget; the step cap only guards against a probe that
// cannot advance.
uint32_t by_probe(const EmbreeSceneManager& scene, float3 origin, float3 direction, ActiveTurbidMedia& out) {
    constexpr int kMaxSteps = 1 << 16;
    int32_t visited[kMaxBoundaryInstances];
    int32_t visited_count = 0;
    float3 point = origin;
    const auto& media = scene.optical_turbid_media();
    for (int step = 0; step < kMaxSteps; ++step) {
        const backend::RayHit hit = scene.trace_ray(point, direction, kRayTMin, kRayTMax, false);
        if (!hit.hit) return 0;
        point = hit.position + kRayStep * direction;
        const int32_t medium = scene.medium_of_material(hit.material_id);
        if (medium < 0) continue;
        bool seen = false;
        for (int32_t k = 0; k < visited_count && !seen; ++k) seen = visited[k] == hit.instance_id;
        if (seen) continue;
        // The same limit the boundary query has: refusing beats a silently wrong set.
        if (visited_count == kMaxBoundaryInstances) return backend::kBoundaryQueryCapacityExceeded;
        visited[visited_count++] = hit.instance_id;
        if (static_cast<std::size_t>(medium) >= media.size()) return transport::transport_error_code(transport::TransportError::material_medium_missing);
        const int32_t orientation = media[static_cast<std::size_t>(medium)].orientation;
        const bool leaves = hit.is_back_face ? orientation == 1 : orientation == -1;
        if (leaves) {
            if (const uint32_t code = append(out, medium, hit.instance_id)) return code;
        }
    }
    return backend::kBoundaryQueryCapacityExceeded;
}

}  // namespace

uint32_t find_media_containing_origin(const EmbreeSceneManager& scene, float3 origin, const float3& direction,
                                      float t_near, ActiveTurbidMedia& out) {
    out = ActiveTurbidMedia{};
    // The boundary query sees medium boundaries only in scenes built with the
    // argument filters; anywhere else (a homogeneous medium no mesh bounds, or
    // media changed since the build) the probe finds the media.
    if (scene.has_argument_filters()) return by_boundary_query(scene, origin, direction, t_near, out);
    return by_probe(scene, origin, direction, out);
}

ActiveTurbidMedia media_containing_origin(const EmbreeSceneManager& scene, float3 origin, const float3& direction,
                                          float t_near) {
    ActiveTurbidMedia out;
    if (const uint32_t code = find_media_containing_origin(scene, origin, direction, t_near, out))
        transport::raise_transport_fault(code);
    return out;
}

}  // namespace tarn::embree
