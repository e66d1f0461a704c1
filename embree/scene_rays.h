#pragma once
// The ray queries of a built CPU scene, the only way to trace it.
// EmbreeSceneManager::rays(purpose) hands them out and refuses an unbuilt
// scene on the calling thread ("Embree: build the scene before <purpose>"):
// an unbuilt scene has no Embree scene behind it, and a query of it would
// crash. Every renderer, process and query that traces takes its rays there
// first, before any work, so none can reach an unbuilt scene.

#include <cstdint>

#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/walk_stop.h"
#include "embree/embree_scene_manager.h"
#include "embree/medium_boundary_hits.h"

namespace tarn::embree {

class SceneRays {
public:
    // Holds no scene and traces nothing: only EmbreeSceneManager::rays makes
    // rays that trace (for structures filled in after construction).
    SceneRays() = default;

    const EmbreeSceneManager& scene() const noexcept { return *scene_; }

    // `on_boundary`: a skipping ray's origin lies on a medium boundary the
    // walk crossed there (skip_start.h).
    backend::RayHit trace_ray(float3 origin, float3 direction, float tnear, float tfar, bool skip_media_at_origin,
                              bool on_boundary = false) const {
        return scene_->trace_ray(traversed_, origin, direction, tnear, tfar, skip_media_at_origin, nullptr, 0.0f, true,
                                 on_boundary);
    }
    // The same for a ray leaving a surface (surface_departure.h).
    backend::RayHit trace_ray_leaving(float3 origin, float3 direction, float tnear, bool skip_media_at_origin,
                                      const SurfaceDeparture& from, float travelled, bool own_tile,
                                      bool on_boundary = false) const {
        return scene_->trace_ray(traversed_, origin, direction, tnear, kRayTMax, skip_media_at_origin, &from,
                                 travelled, own_tile, on_boundary);
    }
    bool trace_shadow(const float3& origin, const float3& direction, float tnear, float tfar) const {
        return scene_->trace_shadow(origin, direction, tnear, tfar);
    }
    bool trace_ray_packet(const float3* origins, const float3* directions, const bool* active, int count, float tnear,
                          float tfar, backend::RayHit* hits) const {
        return scene_->trace_ray_packet(origins, directions, active, count, tnear, tfar, hits);
    }
    bool trace_shadow_packet(const float3* origins, const float3& direction, const bool* active, int count,
                             float tnear, float tfar, bool* blocked) const {
        return scene_->trace_shadow_packet(origins, direction, active, count, tnear, tfar, blocked);
    }
    HitIdentity trace_hit_identity(float3 origin, float3 direction, float tnear, float tfar) const {
        return scene_->trace_hit_identity(origin, direction, tnear, tfar);
    }
    MediumBoundaryHits trace_medium_boundaries(float3 origin, float3 direction, float tnear) const {
        return scene_->trace_medium_boundaries(origin, direction, tnear);
    }
    bool shadow_transmittance(const float3& d, float3 o, uint64_t* traced = nullptr) const {
        return scene_->shadow_transmittance(d, o, walk_stop_, traced);
    }
    bool shadow_transmittance_beyond(const float3& d, float3 o, uint64_t* traced = nullptr) const {
        return scene_->shadow_transmittance_beyond(d, o, walk_stop_, traced);
    }
    // The same for a ray leaving a surface (surface_departure.h).
    bool shadow_transmittance(const float3& d, const SurfaceDeparture& from, uint64_t* traced = nullptr) const {
        return scene_->shadow_transmittance(d, from, walk_stop_, traced);
    }
    bool shadow_transmittance_beyond(const float3& d, const SurfaceDeparture& from,
                                     uint64_t* traced = nullptr) const {
        return scene_->shadow_transmittance_beyond(d, from, walk_stop_, traced);
    }
    bool trace_departing_shadow(const SurfaceDeparture& from, const float3& origin, const float3& direction,
                                float tnear, float tfar, float travelled, bool own_tile) const {
        return scene_->trace_departing_shadow(from, origin, direction, tnear, tfar, travelled, own_tile);
    }
    bool trace_departing_shadow_packet(const SurfaceDeparture* from, const float3& direction, const bool* active,
                                       int count, float tfar, bool* blocked) const {
        return scene_->trace_departing_shadow_packet(from, direction, active, count, tfar, blocked);
    }

    // What ends the walks of these rays through the tiles of a periodic scene
    // early (none unless set): the stop word of the call's workers.
    const WalkStop& walk_stop() const noexcept { return walk_stop_; }
    void set_walk_stop(const WalkStop& stop) noexcept { walk_stop_ = stop; }

private:
    friend class EmbreeSceneManager;
    SceneRays(const EmbreeSceneManager& scene, RTCScene traversed) noexcept : scene_(&scene), traversed_(traversed) {}

    const EmbreeSceneManager* scene_ = nullptr;
    RTCScene traversed_ = nullptr;  // where closest hits are searched (aimed_rays)
    WalkStop walk_stop_;
};

}  // namespace tarn::embree
