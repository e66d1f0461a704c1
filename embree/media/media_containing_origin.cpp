#include "embree/media/media_containing_origin.h"

#include <algorithm>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/transport/media_probe.h"
#include "common/transport/transport_failure.h"
#include "common/transport/transport_fault.h"
#include "embree/scene_rays.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {
namespace {

using transport::ActiveTurbidMedia;

// One boundary query: the point lies inside every medium whose nearest
// crossing along the probe leaves it.
uint32_t by_boundary_query(const SceneRays& scene, float3 origin, float3 direction, float t_near,
                           ActiveTurbidMedia& out) {
    const MediumBoundaryHits hits = scene.trace_medium_boundaries(origin, direction, t_near);
    if (!hits.complete) return backend::kBoundaryQueryCapacityExceeded;
    // The media in the order their boundaries lie along the probe (nearest
    // first, then by instance), as a probe by closest hits lists them: the
    // order traversal met them in is the acceleration structure's, which
    // another backend cannot reproduce, and the order chooses colliders.
    int32_t order[kMaxBoundaryInstances];
    for (int32_t k = 0; k < hits.count; ++k) order[k] = k;
    std::sort(order, order + hits.count, [&](int32_t a, int32_t b) {
        if (hits.distances[a] != hits.distances[b]) return hits.distances[a] < hits.distances[b];
        return hits.instance_ids[a] < hits.instance_ids[b];
    });
    for (int32_t n = 0; n < hits.count; ++n) {
        const int32_t k = order[n];
        if (!hits.exits[k]) continue;
        if (const uint32_t code = transport::append_containing_medium(out, hits.medium_ids[k], hits.instance_ids[k]))
            return code;
    }
    return 0;
}

// Closest-hit probing, from the point on.
uint32_t by_probe(const SceneRays& scene, float3 origin, float3 direction, ActiveTurbidMedia& out) {
    return transport::probe_media_containing(
        turbid_scene_tables(scene.scene()), origin, direction,
        [&](const float3& point, float t_min) { return scene.trace_ray(point, direction, t_min, kRayTMax, false); },
        out);
}

}  // namespace

uint32_t find_media_containing_origin(const SceneRays& scene, float3 origin, const float3& direction,
                                      float t_near, ActiveTurbidMedia& out) {
    out = ActiveTurbidMedia{};
    // The boundary query sees medium boundaries only in scenes built with the
    // argument filters; anywhere else (a homogeneous medium no mesh bounds, or
    // media changed since the build) the probe finds the media.
    if (scene.scene().has_argument_filters()) return by_boundary_query(scene, origin, direction, t_near, out);
    return by_probe(scene, origin, direction, out);
}

ActiveTurbidMedia media_containing_origin(const SceneRays& scene, float3 origin, const float3& direction,
                                          float t_near) {
    ActiveTurbidMedia out;
    if (const uint32_t code = find_media_containing_origin(scene, origin, direction, t_near, out))
        transport::raise_transport_fault(code);
    return out;
}

}  // namespace tarn::embree
