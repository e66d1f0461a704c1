#pragma once
// A ray toward the sun in a scene and its periodic copies: tested in the
// scene, then carried through each tile border it leaves by (restarting on
// its own line behind the wall, so that a blocker lying on it is met), with
// what is left of its length, until a copy blocks it, the crossings run out
// or it leaves the heights the scene spans (`bottom` to `top`), past which no
// copy lies, or `stop` ends it (walk_stop.h).

#include <type_traits>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/illumination/scene_settings.h"
#include "common/sampling/periodic_tiling.h"
#include "common/sampling/ray_offset.h"
#include "common/sampling/walk_stop.h"

namespace tarn {

// How far a ray toward the sun looks for a blocker within one copy of the scene.
inline constexpr float kSunRayLength = 1e16f;

// The walk past the scene itself, whose own test, blocked(o, kOffsetRayTMin,
// kSunRayLength), has already passed: whether a periodic copy blocks the ray.
// A `blocked` that takes a fourth argument is told how far the ray has come
// to `o` from where it started (a ray leaving a surface skips by it,
// surface_departure.h).
template <class Blocked>
TARN_HOST_DEVICE bool periodic_shadow_walk_beyond(const RepetitionSettings& r, float bottom, float top, const float3& d,
                                                 float3 o, Blocked&& blocked, const WalkStop& stop = {}) {
    if (!r.tiled()) return false;
    float budget = kSunRayLength, travelled = 0.0f;
    for (int32_t crossing = 0; tile_walk_goes_on(crossing, r.num_repetitions, o, d, bottom, top); ++crossing) {
        if (stop.ends_walk(crossing + 1)) break;
        const TileExit exit = periodic_tile_exit(o, d, r.scene_x_size, r.scene_y_size);
        if (exit.axis < 0) break;
        travelled += wrap_onto_ray_line(o, d, exit, r.scene_x_size, r.scene_y_size);
        budget -= exit.t;
        if (!(budget > 0.0f)) break;
        if constexpr (std::is_invocable_v<Blocked, const float3&, float, float, float>) {
            if (blocked(o, kRayTMin, budget, travelled)) return true;
        } else if (blocked(o, kRayTMin, budget)) {
            return true;
        }
    }
    return false;
}

// blocked(origin, tmin, tfar): whether the scene blocks the ray from `origin`
// along `d` within (tmin, tfar). Returns whether any copy blocks it.
template <class Blocked>
TARN_HOST_DEVICE bool periodic_shadow_walk(const RepetitionSettings& r, float bottom, float top, const float3& d,
                                          float3 o, Blocked&& blocked, const WalkStop& stop = {}) {
    return blocked(o, kOffsetRayTMin, kSunRayLength) || periodic_shadow_walk_beyond(r, bottom, top, d, o, blocked, stop);
}

}  // namespace tarn
