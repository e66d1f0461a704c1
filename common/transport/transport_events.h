#pragma once
// The next event of a path through a scene with turbid media: a surface hit,
// a medium boundary crossing, an exit through the periodic tile, or a
// collision with the foliage of the active media. The forward and flux
// photons and the leaf radiative-transfer walk go event by event.

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_math.h"
#include "common/media/optical_turbid_medium.h"
#include "common/sampling/pcg32.h"
#include "common/transport/turbid_walk.h"

namespace tarn::transport {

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
    float tile_distance = kOpenSegmentLength;
    int32_t tile_axis = -1;                 // 0 x, 1 y, negative when the ray leaves no tile
    float distance = kOpenSegmentLength;    // from the ray origin; 1e16 for an escape
    float3 position{0.0f, 0.0f, 0.0f};
    int32_t medium = -1;        // colliding medium, or the medium behind a boundary
    int32_t boundary_key = -1;  // colliding entry's key, or the hit's instance for surface and boundary
    bool at_segment_end = false;  // a collision within rounding of its segment's ends (collision_at_segment_end)
};

// The next event along the walk's ray with the media of its active set
// (kEventWalk rules). The tile is crossed only while the walk's wraps are
// below the scene's repetition count; a tile exit's distance is the tile
// distance. Draws one uniform while the set is not empty and a second one for
// a collision. Does not move the walk. A media look-up the walk owed that
// failed sets the walk's fault: the event is then an escape, which the caller
// must not take.
template <class Query>
TARN_HOST_DEVICE TransportEvent next_transport_event(TurbidWalk<Query>& w, RNG& rng) {
    using Kind = TransportEventKind;
    TransportEvent event;
    const Segment s = w.next();
    event.hit = s.hit;
    event.tile_distance = s.exit.t;
    event.tile_axis = s.exit.axis;
    switch (s.end) {
        case SegmentEnd::open: break;
        case SegmentEnd::tile_exit:
            event.kind = Kind::tile_exit;
            event.distance = s.exit.t;
            break;
        case SegmentEnd::surface:
        case SegmentEnd::boundary:
            event.kind = s.end == SegmentEnd::boundary ? Kind::medium_boundary : Kind::surface;
            event.medium = s.medium;
            event.boundary_key = s.hit.instance_id;
            event.distance = s.hit.t;
            break;
    }

    const ActiveTurbidMedia& active = w.active;
    if (active.count > 0) {
        const float u1 = rng.next_float();
        // The selection draw is taken only when the path collides.
        RNG after_selection = rng;
        const float u2 = after_selection.next_float();
        const TurbidSceneTables& t = *w.tables;
        const CombinedFreePath free = sample_combined_free_path(t.media, t.media_count, active.medium_ids,
                                                                active.count, w.direction, u1, u2);
        const float drawn = free.distance, d = event.distance, f = after_lead_in(drawn, s);
        if (free.sigma_total > 0.0f && std::isfinite(drawn) && drawn >= 0.0f && std::isfinite(d) && d >= 0.0f &&
            drawn < d + s.lead_in) {
            rng = after_selection;
            event.kind = Kind::collision;
            event.medium = free.medium_id;
            event.boundary_key = active.instance_ids[free.selected_slot];
            event.distance = f;
            event.position = w.origin + f * w.direction;
            event.at_segment_end = collision_at_segment_end(w.origin, w.direction, f, d);
            return event;
        }
    }

    if (event.kind == Kind::tile_exit) {
        event.position = w.origin + event.distance * w.direction;
    } else if (event.kind != Kind::escape) {
        event.position = event.hit.position;
    }
    return event;
}

}  // namespace tarn::transport
