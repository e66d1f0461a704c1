#include "embree/media/media_containing_origin.h"

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/transport/media_probe.h"
#include "embree/embree_scene_manager.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {
namespace {

using transport::ActiveTurbidMedia;

// One boundary query: the point lies inside every medium whose nearest
// crossing along the probe leaves it.
uint32_t by_boundary_query(const EmbreeSceneManager& scene, float3 origin, float3 direction, float t_near,
                           ActiveTurbidMedia& out) {
    const MediumBoundaryHits hits = scene.trace_medium_boundaries(origin, direction, t_near);
    if (!hits.complete) return backend::kBoundaryQueryCapacityExceeded;
    for (int32_t k = 0; k < hits.count; ++k) {
        if (!hits.exits[k]) continue;
        if (const uint32_t code = transport::append_containing_medium(out, hits.medium_ids[k], hits.instance_ids[k]))
            return code;
    }
    return 0;
}

// Closest-hit probing (common/transport/media_probe.h).
uint32_t by_probe(const EmbreeSceneManager& scene, float3 origin, float3 direction, ActiveTurbidMedia& out) {
    const transport::TurbidSceneTables tables = turbid_scene_tables(scene);
    return transport::media_containing_by_probe(
        tables,
        [&](const float3& point, const float3& d) { return scene.trace_ray(point, d, kRayTMin, kRayTMax, false); },
        origin, direction, out);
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
