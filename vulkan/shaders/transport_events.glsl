// The next event of a path through a scene with turbid media, as the host
// takes it: a surface hit, a medium boundary crossing, an exit through the
// periodic tile, or a collision with the foliage of the active media. Draws
// one uniform while the active set is not empty and a second one only for a
// collision. Does not move the walk. Include after turbid_walk.glsl and
// pcg32.glsl.

const int kEventEscape = 0;
const int kEventSurface = 1;
const int kEventBoundary = 2;
const int kEventTileExit = 3;
const int kEventCollision = 4;

struct TransportEvent {
    int kind;
    TurbidHit hit;     // the ray's closest hit, whatever the kind
    TileExit exit;     // the ray's tile exit, whatever the kind
    float distance;    // from the ray origin; kOpenSegmentLength for an escape
    vec3 position;
    int medium;        // colliding medium, or the medium behind a boundary
    int boundary_key;  // colliding entry's key, or the hit's instance for a surface or boundary
    bool at_segment_end;  // a collision within rounding of its segment's ends (collision_at_segment_end)
};

bool finite_non_negative(float v) { return !isnan(v) && !isinf(v) && v >= 0.0; }

TransportEvent next_transport_event(inout TurbidWalk w, inout Pcg32 rng) {
    const TurbidSegment s = walk_next(w);
    TransportEvent e;
    e.kind = kEventEscape;
    e.hit = s.hit;
    e.exit = s.exit;
    e.distance = kOpenSegmentLength;
    e.position = vec3(0.0);
    e.medium = -1;
    e.boundary_key = -1;
    e.at_segment_end = false;
    if (s.end == kSegmentTileExit) {
        e.kind = kEventTileExit;
        e.distance = s.exit.t;
    } else if (s.end == kSegmentSurface || s.end == kSegmentBoundary) {
        e.kind = s.end == kSegmentBoundary ? kEventBoundary : kEventSurface;
        e.medium = s.medium;
        e.boundary_key = s.hit.instance;
        e.distance = s.hit.t;
    }
    if (w.media.count > 0) {
        const float u1 = pcg_next_float(rng);
        Pcg32 after_selection = rng;
        const float u2 = pcg_next_float(after_selection);
        const CombinedFreePath free =
            sample_combined_free_path(turbid_scene_tables().media_count, w.media, w.direction, u1, u2);
        const float drawn = free.distance, d = e.distance, f = after_lead_in(drawn, s);
        if (free.sigma_total > 0.0 && finite_non_negative(drawn) && finite_non_negative(d) && drawn < d + s.lead_in) {
            rng = after_selection;
            e.kind = kEventCollision;
            e.medium = free.medium_id;
            e.boundary_key = w.media.instance_ids[free.selected_slot];
            e.distance = f;
            e.position = w.origin + f * w.direction;
            e.at_segment_end = collision_at_segment_end(w.origin, w.direction, f, d);
            return e;
        }
    }
    if (e.kind == kEventTileExit) e.position = w.origin + e.distance * w.direction;
    else if (e.kind != kEventEscape) e.position = e.hit.position;
    return e;
}
