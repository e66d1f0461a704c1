#pragma once
// The CPU scene as the ray query of the shared turbid transport kernels, the
// tables those kernels read, and the raising of the failures they return.

#include <cstdint>

#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/turbid_scene_tables.h"
#include "common/transport/turbid_walk.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/media/media_containing_origin.h"

namespace tarn::embree {

struct EmbreeTransportQuery {
    SceneRays rays;

    backend::RayHit trace(const float3& origin, const float3& direction, float t_min, bool skip,
                          bool on_boundary = false) const {
        return rays.trace_ray(origin, direction, t_min, kRayTMax, skip, on_boundary);
    }
    backend::RayHit trace_leaving(const float3& origin, const float3& direction, float t_min, bool skip,
                                  const SurfaceDeparture& from, float travelled, bool own_tile,
                                  bool on_boundary = false) const {
        return rays.trace_ray_leaving(origin, direction, t_min, skip, from, travelled, own_tile, on_boundary);
    }
    uint32_t media_containing(const float3& origin, const float3& direction, float t_near,
                              transport::ActiveTurbidMedia& out) const {
        return find_media_containing_origin(rays, origin, direction, t_near, out);
    }
    const WalkStop& walk_stop() const noexcept { return rays.walk_stop(); }
};

using EmbreeTurbidWalk = transport::TurbidWalk<EmbreeTransportQuery>;

// The scene's tables as the kernels read them; valid while it is unchanged.
transport::TurbidSceneTables turbid_scene_tables(const EmbreeSceneManager& scene) noexcept;


}  // namespace tarn::embree
