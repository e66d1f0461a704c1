#pragma once
// The next event of a path through a scene with turbid media: a surface hit, a
// medium boundary crossing, an exit through the periodic tile, or a collision
// with the foliage of the active media. The tracers of turbid scenes walk
// their paths with these, event by event.

#include <cstdint>

#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/pcg32.h"
#include "embree/media/active_turbid_media.h"

namespace tarn::embree {

class EmbreeSceneManager;

enum class TransportEventKind : uint8_t {
    escape = 0,
    surface = 1,
    medium_boundary = 2,
    tile_exit = 3,
    collision = 4,
};

struct TransportEvent {
    TransportEventKind kind = TransportEventKind::escape;
    backend::RayHit hit;  // the ray's closest hit, whatever the kind
    float tile_distance = 1e16f;
    int32_t tile_axis = -1;  // 0 x, 1 y, negative when the ray leaves no tile
    float distance = 1e16f;  // from the ray origin; 1e16 for an escape
    float3 position{0.0f, 0.0f, 0.0f};
    int32_t medium = -1;        // colliding medium, or the medium behind a boundary
    int32_t boundary_key = -1;  // colliding entry's key, or the hit's instance for surface and boundary
};

// Replaces `out` by the media containing `origin`. With an observation set,
// media it does not hold yet are appended to it first; false (and `out` left
// unwritten) when that set would need a ninth entry. Throws
// backend::TransportFailure as media_containing_origin does.
bool init_active_turbid_media(const EmbreeSceneManager& scene, const float3& origin, const float3& direction,
                              ActiveTurbidMedia& out, ActiveTurbidMedia* observation);

// The next event along the ray (origin, direction) with the media of `active`
// around it. `wraps` counts the periodic wraps the path has made; the tile
// is crossed only while it is below the scene's repetition count. Draws one
// uniform while `active` is not empty and a second one for a collision.
TransportEvent next_transport_event(const EmbreeSceneManager& scene, const float3& origin, const float3& direction,
                                    const ActiveTurbidMedia& active, int32_t wraps, RNG& rng);

}  // namespace tarn::embree
