// Sun visibility in a scene and its periodic copies.
#include "common/sampling/periodic_shadow_walk.h"
#include "common/sampling/surface_departure.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

// True means the sun is blocked. The first query covers the scene itself; the walk through its
// periodic copies runs only when that query finds nothing.
bool EmbreeSceneManager::shadow_transmittance(const float3& d, float3 o, const WalkStop& stop,
                                              uint64_t* traced) const {
    // Counts the query made here, while the walk adds its own: a ray that passes the scene and
    // makes 3 queries beyond it adds 4 in total.
    if (traced != nullptr) ++*traced;
    return trace_shadow(o, d, kOffsetRayTMin, kSunRayLength) || shadow_transmittance_beyond(d, o, stop, traced);
}

bool EmbreeSceneManager::shadow_transmittance_beyond(const float3& d, float3 o, const WalkStop& stop,
                                                     uint64_t* traced) const {
    // The walk counts into a local and adds the sum once at the end, so the caller's counter may
    // be null.
    uint64_t queries = 0;
    const auto blocked = [&](const float3& from, float tmin, float tfar) {
        ++queries;
        return trace_shadow(from, d, tmin, tfar);
    };
    const bool result = periodic_shadow_walk_beyond(repetition_, bounds().min_z, bounds().max_z, d, o, blocked, stop);
    if (traced != nullptr) *traced += queries;
    return result;
}

bool EmbreeSceneManager::shadow_transmittance(const float3& d, const SurfaceDeparture& from, const WalkStop& stop,
                                              uint64_t* traced) const {
    if (traced != nullptr) ++*traced;
    // The ray starts at the surface position itself with a near distance of 0, not kOffsetRayTMin;
    // the departure record goes along with the query. It has travelled nothing yet and is in its
    // own tile.
    return trace_departing_shadow(from, from.position, d, 0.0f, kSunRayLength, 0.0f, true) ||
           shadow_transmittance_beyond(d, from, stop, traced);
}

bool EmbreeSceneManager::shadow_transmittance_beyond(const float3& d, const SurfaceDeparture& from,
                                                     const WalkStop& stop, uint64_t* traced) const {
    uint64_t queries = 0;
    const auto blocked = [&](const float3& o, float tmin, float tfar, float travelled) {
        ++queries;
        // Queries of the walk lie beyond the tile the ray left, hence own_tile is false, and the
        // walk supplies the distance already travelled.
        return trace_departing_shadow(from, o, d, tmin, tfar, travelled, false);
    };
    const bool result =
        periodic_shadow_walk_beyond(repetition_, bounds().min_z, bounds().max_z, d, from.position, blocked, stop);
    if (traced != nullptr) *traced += queries;
    return result;
}

}  // namespace tarn::embree
