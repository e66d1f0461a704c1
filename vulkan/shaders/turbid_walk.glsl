// The walk of a path through turbid media and the periodic tile, segment by
// segment, as the host walks it: where a straight segment ends (leaving the
// scene, leaving the tile, at a medium boundary or at a surface), the wrap
// through the tile wall, the crossing of a boundary and the move back into
// the tile; the media containing a point by one boundary query; and the two
// straight walks every tracer shares: the transmittance of a ray and the
// path toward the sun (optical depth, per observed medium, and the hotspot).
// What a tracer does at a collision stays the tracer's own.
//
// Include after ray_geometry.glsl and turbid_media.glsl. Needs, from the
// including shader:
//   TurbidSceneTables turbid_scene_tables()
//   int turbid_material_medium(int material)    the medium a material bounds, -1 for none (material in the map)
//   float turbid_spectral_value(int index)      0 outside the table
//   int turbid_instance_material(int instance)  the material of an instance (the custom index of a hit)
//   vec3 turbid_object_normal(int instance, int primitive)  cross(p1 - p0, p2 - p0) of the triangle, object space
//   void turbid_world_corners(int instance, int primitive, mat4x3 object_to_world, out vec3 p0, out vec3 p1,
//                             out vec3 p2, out vec3 magnitude)
//                                               the triangle's world corners and triangle_magnitude
//   int caller_primitive(int instance, int device_primitive)  the caller's index of a hit's triangle
// and the acceleration structure TURBID_SCENE (default `scene`).

#ifndef TURBID_SCENE
#define TURBID_SCENE scene
#endif

const float kOpenSegmentLength = 1e16;  // a segment that leaves the scene
const float kWallTieMargin = 0.0005;    // a surface this close past the tile wall ends a sun or backward walk's segment
const int kMaxWalkSegments = 128;
const int kMaxBoundaryCrossings = 128;
const int kMaxBoundaryInstances = 128;  // distinct boundary instances one boundary query holds

// Fault words: transport failure flags in the low 16 bits, one error in bits 16-23.
const uint kBoundaryQueryCapacityExceeded = 1u;
const uint kActiveRegionCapacityExceeded = 2u;
const uint kBoundaryTraversalLimitExceeded = 4u;
const uint kOverlappingCollisionsNotValidated = 8u;
const uint kActiveMediumOutsideTable = 1u << 16;
const uint kMaterialMediumMissing = 2u << 16;

struct TurbidSceneTables {
    int media_count;
    int material_media_count;  // entries of the material-to-medium map, 0 without one
    int num_repetitions;  // periodic wraps a straight ray may make
    float tile_width;
    float tile_height;
    float min_z;  // heights of the scene's bounding box
    float max_z;
    float extent;  // the longest side of the scene's bounding box
    bool has_homogeneous;
    int bands;
};

TurbidSceneTables turbid_scene_tables();
int turbid_material_medium(int material);
float turbid_spectral_value(int index);
int turbid_instance_material(int instance);
vec3 turbid_object_normal(int instance, int primitive);
void turbid_world_corners(int instance, int primitive, mat4x3 object_to_world, out vec3 p0, out vec3 p1, out vec3 p2,
                          out vec3 magnitude);
int caller_primitive(int instance, int device_primitive);

bool tables_tiled(TurbidSceneTables t) { return scene_is_tiled(t.num_repetitions, t.tile_width, t.tile_height); }

// How far a ray from a crossing at p looks back, at least 16 floats of the
// scene's extent (common/sampling/crossing_look_back.h).
float turbid_look_back(vec3 p) { return crossing_look_back(p, look_back_floor(turbid_scene_tables().extent)); }

// The medium a material bounds, -1 for none or a material the map lacks.
int medium_of_material(int material) {
    return table_has_entry(material, turbid_scene_tables().material_media_count) ? turbid_material_medium(material) : -1;
}

bool medium_in_table(int medium) { return table_has_entry(medium, turbid_scene_tables().media_count); }

// ---- ray queries ----

struct TurbidHit {
    bool hit;
    float t;
    vec3 position;          // from the triangle's corners
    float position_error;   // its rounding bound along the normal
    vec3 geometric_normal;  // facing the ray's origin
    int material;
    int instance;
    int primitive;
    vec2 barycentrics;
    bool front_face;
    mat4x3 object_to_world;
};

// The unit normal of the instance's triangle (its device primitive) in world space.
vec3 triangle_world_normal(int instance, int device_primitive, mat4x3 object_to_world) {
    vec3 p0, p1, p2, magnitude;
    turbid_world_corners(instance, caller_primitive(instance, device_primitive), object_to_world, p0, p1, p2,
                         magnitude);
    return normalized(cross(p1 - p0, p2 - p0));
}

// The closest hit from `origin` beyond `t_min`. With the skip flag the ray
// starts e = turbid_look_back(origin) behind the origin and ignores medium
// boundaries within 2 e of that start, so a path restarted on a boundary
// passes it and meets a surface lying there; from a start off the ray
// (skip_start) it ignores those off_line_skips says.
TurbidHit turbid_trace(vec3 origin, vec3 direction, float t_min, bool skip_media_at_origin, bool on_boundary) {
    const float e = skip_media_at_origin ? turbid_look_back(origin) : 0.0;
    float plane_reach, lift;
    const vec3 moved = skip_start(origin, direction, e, plane_reach, lift);
    rayQueryEXT query;
    bool window = skip_media_at_origin;
    bool again = true;
    while (again) {
        const bool filtered = window || plane_reach >= 0.0;
        rayQueryInitializeEXT(query, TURBID_SCENE, filtered ? gl_RayFlagsNoOpaqueEXT : gl_RayFlagsOpaqueEXT, 0xFF,
                              moved, skip_media_at_origin && !window ? 2.0 * e : t_min, direction,
                              window ? 2.0 * e : kRayTMax);
        while (rayQueryProceedEXT(query)) {
            if (rayQueryGetIntersectionTypeEXT(query, false) != gl_RayQueryCandidateIntersectionTriangleEXT) continue;
            const int material = turbid_instance_material(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false));
            if (medium_of_material(material) < 0) {
                rayQueryConfirmIntersectionEXT(query);
                continue;
            }
            const bool skipped =
                plane_reach >= 0.0
                    ? off_line_skips(moved, lift, plane_reach, origin, direction, e,
                                     rayQueryGetIntersectionTEXT(query, false),
                                     triangle_world_normal(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false),
                                                           rayQueryGetIntersectionPrimitiveIndexEXT(query, false),
                                                           rayQueryGetIntersectionObjectToWorldEXT(query, false)),
                                     on_boundary)
                    : window;
            if (!skipped) rayQueryConfirmIntersectionEXT(query);
        }
        again = window && rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionTriangleEXT;
        window = false;
    }
    TurbidHit h;
    h.hit = rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT;
    h.t = kRayTMax;
    h.position = vec3(0.0);
    h.position_error = 0.0;
    h.geometric_normal = vec3(0.0, 0.0, 1.0);
    h.material = -1;
    h.instance = -1;
    h.primitive = -1;
    h.barycentrics = vec2(0.0);
    h.front_face = true;
    h.object_to_world = mat4x3(1.0);
    if (!h.hit) return h;
    const float t = rayQueryGetIntersectionTEXT(query, true);
    h.t = max(t - e, 0.0);
    h.instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, true);
    h.material = turbid_instance_material(h.instance);
    h.primitive = caller_primitive(h.instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, true));
    h.barycentrics = rayQueryGetIntersectionBarycentricsEXT(query, true);
    h.front_face = rayQueryGetIntersectionFrontFaceEXT(query, true);
    h.object_to_world = rayQueryGetIntersectionObjectToWorldEXT(query, true);
    vec3 p0, p1, p2, magnitude;
    turbid_world_corners(h.instance, h.primitive, h.object_to_world, p0, p1, p2, magnitude);
    const HitPoint point = surface_hit_point(moved, direction, t, p0, p1, p2, h.barycentrics, magnitude);
    h.position = point.position;
    const vec3 n = normalized(cross(p1 - p0, p2 - p0));
    h.geometric_normal = dot3(direction, n) > 0.0 ? -n : n;
    h.position_error = surface_error(point.magnitude, h.geometric_normal);
    return h;
}

// Where the look-up of the media containing a point starts: at `t_near` in a
// scene with a homogeneous medium (the processor's boundary query), else at
// least the scene's least look-back, within which a boundary ahead lies on
// the point (common/transport/media_probe.h).
float containing_media_near(float t_near) {
    const TurbidSceneTables t = turbid_scene_tables();
    for (int m = 0; m < t.media_count; ++m)
        if (medium_is_homogeneous(m)) return t_near;
    return max(t_near, look_back_floor(t.extent));
}

// The media that contain `origin`: one traversal visits every medium
// boundary from containing_media_near(`t_near`) on and keeps each instance's
// nearest crossing; the point lies in every medium that crossing leaves. 0,
// or kBoundaryQueryCapacityExceeded when more than 128 boundary instances lie
// along the ray, kActiveRegionCapacityExceeded when more than 8 media
// contain the point (`media` is then unspecified).
uint turbid_media_containing(vec3 origin, vec3 direction, float t_near, out TurbidMedia media) {
    media = no_turbid_media();
    int instances[kMaxBoundaryInstances];
    int mediums[kMaxBoundaryInstances];
    float distances[kMaxBoundaryInstances];
    bool exits[kMaxBoundaryInstances];
    int count = 0;
    bool complete = true;
    rayQueryEXT query;
    rayQueryInitializeEXT(query, TURBID_SCENE, gl_RayFlagsNoOpaqueEXT, 0xFF, origin, containing_media_near(t_near),
                          direction, kRayTMax);
    while (rayQueryProceedEXT(query)) {
        if (rayQueryGetIntersectionTypeEXT(query, false) != gl_RayQueryCandidateIntersectionTriangleEXT) continue;
        const int instance = rayQueryGetIntersectionInstanceCustomIndexEXT(query, false);
        const int medium = medium_of_material(turbid_instance_material(instance));
        if (!medium_in_table(medium)) continue;
        // The side in object space: the normal's inverse-transpose transform
        // keeps its dot product with the direction.
        const vec3 n =
            turbid_object_normal(instance, caller_primitive(instance, rayQueryGetIntersectionPrimitiveIndexEXT(query, false)));
        const int side = dot(n, rayQueryGetIntersectionObjectRayDirectionEXT(query, false)) > 0.0 ? 1 : -1;
        const bool leaves = medium_orientation(medium) == side;
        const float d = rayQueryGetIntersectionTEXT(query, false);
        int k = 0;
        while (k < count && instances[k] != instance) ++k;
        if (k < count) {
            if (distances[k] > d) {
                distances[k] = d;
                exits[k] = leaves;
            }
            continue;
        }
        if (count == kMaxBoundaryInstances) {
            complete = false;
            continue;
        }
        instances[count] = instance;
        mediums[count] = medium;
        distances[count] = d;
        exits[count] = leaves;
        ++count;
    }
    if (!complete) return kBoundaryQueryCapacityExceeded;
    for (int k = 0; k < count; ++k) {
        if (!exits[k] || media_contain_instance(media, instances[k])) continue;
        if (media.count == kMaxActiveTurbidMedia) return kActiveRegionCapacityExceeded;
        toggle_medium(media, mediums[k], instances[k]);
    }
    return 0u;
}

// ---- segments ----

const int kSegmentOpen = 0;      // no hit and no tile exit: the ray leaves the scene
const int kSegmentTileExit = 1;  // leaves the tile; the walk wraps to the opposite side
const int kSegmentSurface = 2;   // a triangle that bounds no medium
const int kSegmentBoundary = 3;  // a triangle of a medium's boundary

struct TileExit {
    float t;
    int axis;  // 0 x, 1 y, -1 none
};

struct TurbidSegment {
    int end;
    float len;  // from the origin to the end
    float lead_in;  // the media counted behind the origin first (common/transport/turbid_walk.h)
    TurbidHit hit;  // the ray's closest hit, whatever the end
    int medium;     // the medium behind a boundary end
    TileExit exit;  // the tile exit of the ray, whatever the end
};

TurbidHit turbid_miss() {
    TurbidHit h;
    h.hit = false;
    h.t = 3.4028235e38;
    h.position = vec3(0.0);
    h.position_error = 0.0;
    h.geometric_normal = vec3(0.0, 0.0, 1.0);
    h.material = -1;
    h.instance = -1;
    h.primitive = -1;
    h.barycentrics = vec2(0.0);
    h.front_face = true;
    h.object_to_world = mat4x3(1.0);
    return h;
}

TurbidSegment open_segment(TileExit exit) {
    TurbidSegment s;
    s.end = kSegmentOpen;
    s.len = kOpenSegmentLength;
    s.lead_in = 0.0;
    s.hit = turbid_miss();
    s.medium = -1;
    s.exit = exit;
    return s;
}

// The end of the segment whose closest hit is `hit`; `tiling` when the walk
// may still wrap and the ray leaves the tile. A boundary within `wall_tie`
// before the wall loses to the wall; a surface ends the segment unless it
// lies more than `surface_tie` beyond it.
TurbidSegment classify_segment(TurbidHit hit, TileExit exit, bool tiling, float surface_tie, float wall_tie) {
    TurbidSegment s = open_segment(exit);
    s.hit = hit;
    if (!hit.hit) {
        if (tiling) {
            s.end = kSegmentTileExit;
            s.len = exit.t;
        }
        return s;
    }
    const bool near_wall = tiling && hit.t + wall_tie >= exit.t;
    s.len = near_wall ? min(hit.t, exit.t) : hit.t;
    const int medium = medium_of_material(hit.material);
    if (medium >= 0) {
        s.end = near_wall ? kSegmentTileExit : kSegmentBoundary;
        if (!near_wall) s.medium = medium;
    } else {
        s.end = tiling && hit.t > exit.t + surface_tie ? kSegmentTileExit : kSegmentSurface;
    }
    return s;
}

// Combined extinction of the active media along `direction`; entries naming
// no medium of the table add 0.
float active_extinction(TurbidMedia a, vec3 direction) {
    float sigma = 0.0;
    for (int k = 0; k < a.count; ++k)
        if (medium_in_table(a.medium_ids[k])) sigma += medium_extinction(a.medium_ids[k], direction.z);
    return sigma;
}

// ---- the walk ----

// The callers' rules: how far beyond the tile wall a surface may lie and
// still end the segment, and whether an open end inside extinguishing media
// blocks the path.
const float kEventSurfaceTie = 0.0;        // transmittance, events, camera paths: kBackwardWalk too
const float kSunPathSurfaceTie = kWallTieMargin;

struct TurbidWalk {
    float surface_tie;
    bool opaque_open_end;
    vec3 origin;
    vec3 direction;
    TurbidMedia media;  // the active set
    float start_t_min;  // how the next ray starts; the restart after it
    bool start_skip;
    float restart_t_min;  // how rays start after an event, or a homogeneous medium's boundary
    bool restart_skip;
    int wraps;
    int segments;
    float lead_in;  // of the next segment
    uint fault;  // the first failure of a media look-up; the walk stops on it
    // The stop word ended the walk at its last wrap (walk_ends): a ray along
    // the tiles may wrap 2**31 - 1 times, and its sample is dropped.
    bool stopped;
    // The vegetation boundary the last ray started on (its medium; -1 for
    // none), and whether the media are to be found again (from
    // crossing_look_back on) before the next ray: the caller's look-up.
    int crossed_medium;
    int crossed_key;
    bool media_owed;
};

TurbidWalk turbid_walk(float surface_tie, bool opaque_open_end, vec3 origin, vec3 direction) {
    TurbidWalk w;
    w.surface_tie = surface_tie;
    w.opaque_open_end = opaque_open_end;
    w.origin = origin;
    w.direction = direction;
    w.media = no_turbid_media();
    w.start_t_min = kRayTMin;
    w.start_skip = false;
    w.restart_t_min = kRayTMin;
    w.restart_skip = false;
    w.wraps = 0;
    w.segments = 0;
    w.lead_in = 0.0;
    w.fault = 0u;
    w.stopped = false;
    w.crossed_medium = -1;
    w.crossed_key = -1;
    w.media_owed = false;
    return w;
}

// How a walk's ray goes on from a tile wall or a vegetation boundary it
// crossed, neither of which is a surface: from the crossing point itself,
// skipping, so that it meets a surface lying there (from crossing_look_back
// behind the point on, at distance 0) but no medium boundary within that much
// of it on either side, which the media found or toggled there account for.
void start_at_crossing(inout TurbidWalk w) {
    w.start_t_min = 0.0;
    w.start_skip = true;
}

// The next ray starts from a point off a surface (ray_offset) or inside a
// medium, where nothing lies at the point itself.
void walk_restart_off_surface(inout TurbidWalk w) {
    w.start_t_min = kOffsetRayTMin;
    w.start_skip = false;
}

// Goes on from the point off a surface that the origin now holds, along the
// walk's new direction, having left the surface point p of unit normal n:
// the next segment counts the media from the surface's plane.
void walk_leave_surface(inout TurbidWalk w, vec3 p, vec3 n) {
    walk_restart_off_surface(w);
    w.lead_in = medium_lead_in(p, w.origin, n, w.direction);
}

// Where along the segment's ray a collision drawn at f from the start of its
// lead-in takes place: within the lead-in, at the origin.
float after_lead_in(float f, TurbidSegment s) { return f > s.lead_in ? f - s.lead_in : 0.0; }

// Whether a collision drawn at f along a segment of length `segment` from
// `origin` lies within the rounding bound of either end, where a boundary may
// lie (common/transport/turbid_walk.h).
bool collision_at_segment_end(vec3 origin, vec3 direction, float f, float segment) {
    const float bound = surface_error(ray_magnitude(origin, f, direction), direction);
    return f < bound || segment - f < bound;
}

// Whether p lies on the hit's surface within the rounding of both.
bool hit_within_rounding_of(TurbidHit hit, vec3 p) {
    const vec3 n = hit.geometric_normal;
    return abs(dot3(p - hit.position, n)) <= hit.position_error + surface_error(abs(p), n);
}

// Where a walk goes on from a collision at p along its new direction d: p
// itself, or, for a collision at a segment's end that lies on a medium
// boundary within the rounding of both (the first thing a ray along d from
// just behind p meets, or else one looking back from p), off that boundary's
// hit point as a surface is left, where its media are to be found again
// (`relook`)
// (TurbidWalk::leave_collision).
vec3 collision_restart(vec3 p, vec3 d, bool at_segment_end, out bool relook) {
    relook = false;
    if (!at_segment_end) return p;
    const float bound = surface_error(abs(p), d);
    const vec3 behind = offset_ray_origin(p, bound, d, -1.0 * d);
    TurbidHit hit = turbid_trace(behind, d, 0.0, false, false);
    // Along a grazing direction the step behind p moves it off the boundary
    // by less than p's own rounding: p may still lie past it, and the
    // boundary is met looking back from p.
    if (!hit.hit || !hit_within_rounding_of(hit, p)) hit = turbid_trace(p, -1.0 * d, 0.0, false, false);
    if (!hit.hit || medium_of_material(hit.material) < 0 || !hit_within_rounding_of(hit, p)) return p;
    relook = true;
    return offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, d);
}

// The closest hit from the walk's origin; a boundary met within the look-back
// despite the skip flag is stepped over. (One ray query in a loop
// of at most two rounds rather than two queries keeps the inlined shader
// small.)
TurbidHit walk_trace(TurbidWalk w, bool on_boundary) {
    float t_min = w.start_t_min;
    bool skip = w.start_skip;
    const float look_back = turbid_look_back(w.origin);
    TurbidHit hit;
    bool again = true;
    while (again) {
        hit = turbid_trace(w.origin, w.direction, t_min, skip, on_boundary);
        again = skip && hit.hit && hit.t < look_back && medium_of_material(hit.material) >= 0;
        t_min = look_back;
        skip = false;
    }
    return hit;
}

// The next segment from the origin. A ray above (below) the scene's heights
// heading away with no media around leaves the scene at once; a crossing's
// ray, which looks back, from beyond them by that much, and from within it
// once it has met nothing in this tile (a ground may lie at the scene's
// bottom, where a walk leaves a slab resting on it, a roof at its top). A surface met
// on the vegetation boundary just crossed (a ground at a crown's foot) is met
// from the side the walk came from: the crossing is taken back, and the
// media are owed once the surface has scattered the walk, whose new
// direction may or may not cross that boundary.
TurbidSegment walk_next(inout TurbidWalk w) {
    ++w.segments;
    const TurbidSceneTables t = turbid_scene_tables();
    TileExit exit;
    periodic_tile_exit(w.origin, w.direction, t.tile_width, t.tile_height, exit.t, exit.axis);
    const int medium = w.crossed_medium, key = w.crossed_key;
    const float look_back = turbid_look_back(w.origin);
    // A crossing's ray whose start is off its line starts up to 2 floats of height further back (TurbidWalk::next).
    float plane_reach, lift;
    skip_start(w.origin, w.direction, look_back, plane_reach, lift);
    const bool lifted = w.start_skip && plane_reach >= 0.0;
    const float margin =
        w.start_skip ? look_back * abs(w.direction.z) + (lifted ? 4.76837158203125e-7 * abs(w.origin.z) : 0.0) : 0.0;
    const bool away =
        w.media.count == 0 && leaves_scene_heights(w.origin, w.direction, t.min_z - margin, t.max_z + margin);
    const bool nearly_away =
        w.media.count == 0 && leaves_scene_heights(w.origin, w.direction, t.min_z + margin, t.max_z - margin);
    w.crossed_medium = -1;
    const float lead = w.lead_in;
    w.lead_in = 0.0;
    TurbidSegment s = open_segment(exit);
    if (!away) {
        TurbidHit hit = walk_trace(w, medium >= 0);
        if (lifted && hit.hit) hit.t = line_distance(hit.t, hit.geometric_normal, w.direction, lift);
        const bool tiling = tables_tiled(t) && w.wraps < t.num_repetitions && exit.axis >= 0;
        // What lies on the wall the ray leaves by ties with it (TurbidWalk::next).
        const float wall =
            tiling && hit.hit ? tile_exit_tie(w.origin, w.direction, exit.t, look_back_floor(t.extent)) : 0.0;
        if (!(nearly_away && !hit.hit))
            s = classify_segment(hit, exit, tiling, max(w.surface_tie, wall), boundary_wall_tie(wall));
    }
    s.lead_in = lead;
    w.start_t_min = w.restart_t_min;
    w.start_skip = w.restart_skip;
    // A ground level with the crossing, met well ahead by a grazing ray far up, lies at the crossing, and a boundary
    // on the way on the walk's own line (TurbidWalk::next).
    if (lifted && s.end == kSegmentSurface && s.hit.t > look_back &&
        on_crossing_plane(s.hit.geometric_normal, s.hit.position, w.origin, plane_reach)) {
        s.hit.t = 0.0;
        s.len = 0.0;
    }
    if (lifted && s.end == kSegmentBoundary) {
        precise vec3 on_line = w.origin + s.len * w.direction;
        s.hit.position = on_line;
    }
    if (medium >= 0 && s.end == kSegmentSurface && s.hit.t <= look_back) {
        toggle_medium(w.media, medium, key);
        w.media_owed = true;
    }
    return s;
}

// Replaces the active set by the media containing the origin (no query in a
// scene without media). False with `fault` set when the query fails.
bool walk_find_media(inout TurbidWalk w, float t_near) {
    if (turbid_scene_tables().media_count == 0) {
        w.media = no_turbid_media();
        w.media_owed = false;
        return true;
    }
    TurbidMedia found;
    const uint code = turbid_media_containing(w.origin, w.direction, t_near, found);
    if (code != 0u) {
        w.fault = code;
        return false;
    }
    w.media = found;
    w.media_owed = false;
    return true;
}

// The same, merging the new media into `observation` first when `observe`:
// false, the active set unchanged, when that set would need a ninth entry.
bool walk_find_media_observed(inout TurbidWalk w, bool observe, inout TurbidMedia observation, float t_near) {
    if (!observe) return walk_find_media(w, t_near);
    TurbidMedia found = no_turbid_media();
    if (turbid_scene_tables().media_count > 0) {
        const uint code = turbid_media_containing(w.origin, w.direction, t_near, found);
        if (code != 0u) {
            w.fault = code;
            return false;
        }
    }
    if (!observe_media(observation, found)) return false;
    w.media = found;
    w.media_owed = false;
    return true;
}

// Through the tile wall onto the opposite wall, going on from there
// (start_at_crossing); the media past the boundaries that ray skips (from
// crossing_look_back on) are still to be found, unless the stop word ended the
// walk here (`stopped`).
void walk_wrap_position(inout TurbidWalk w, TileExit exit) {
    const TurbidSceneTables t = turbid_scene_tables();
    wrap_onto_opposite_wall(w.origin, w.direction, exit.axis, exit.t, t.tile_width, t.tile_height);
    start_at_crossing(w);
    ++w.wraps;
    w.stopped = walk_ends(w.wraps);
}

// Through the tile wall onto the opposite wall, with the media found there:
// a medium whose boundary lies on the wall is left there unless it goes on
// across it. False when the look-up fails (`fault` set), the observation
// set is full, or the stop word ends the walk here (`stopped`, no look-up).
bool walk_wrap(inout TurbidWalk w, TileExit exit, bool observe, inout TurbidMedia observation) {
    walk_wrap_position(w, exit);
    if (w.stopped) return false;
    return walk_find_media_observed(w, observe, observation, turbid_look_back(w.origin));
}

bool walk_wrap(inout TurbidWalk w, TileExit exit) {
    TurbidMedia none = no_turbid_media();
    return walk_wrap(w, exit, false, none);
}

// Across the boundary of `medium` hit at `point` on instance `key`: the
// medium toggles and the walk goes on from the hit (start_at_crossing).
// False when a ninth medium would be entered.
bool walk_cross(inout TurbidWalk w, int medium, int key, vec3 point) {
    if (!toggle_medium(w.media, medium, key)) return false;
    w.origin = point;
    start_at_crossing(w);
    w.crossed_medium = medium;
    w.crossed_key = key;
    return true;
}

bool walk_cross(inout TurbidWalk w, TurbidSegment s) { return walk_cross(w, s.medium, s.hit.instance, s.hit.position); }

// Just past a boundary's hit point, to cross it by finding the media again
// there, the boundary behind (homogeneous media).
void walk_reenter_position(inout TurbidWalk w, TurbidSegment s) {
    w.origin = offset_ray_origin(s.hit.position, s.hit.position_error, s.hit.geometric_normal, w.direction);
    walk_restart_off_surface(w);
}

// A new origin that a step off a scattering event pushed across a tile wall
// moves back by one tile while the walk may still wrap; true when it moved,
// and the media there are then still to be found.
bool walk_moved_back_into_tile(inout TurbidWalk w) {
    const TurbidSceneTables t = turbid_scene_tables();
    const float tw = t.tile_width, th = t.tile_height;
    if (!tables_tiled(t) || w.wraps >= t.num_repetitions) return false;
    bool moved = true;
    if (w.origin.x < 0.0) w.origin.x += tw;
    else if (w.origin.x > tw) w.origin.x -= tw;
    else moved = false;
    if (w.origin.y < 0.0) w.origin.y += th;
    else if (w.origin.y > th) w.origin.y -= th;
    else if (!moved) return false;
    return true;
}

// The same with the media found there again. True when it moved; `fault`
// tells a failed look-up.
bool walk_move_back_into_tile(inout TurbidWalk w, bool observe, inout TurbidMedia observation) {
    if (!walk_moved_back_into_tile(w)) return false;
    walk_find_media_observed(w, observe, observation, 0.0);
    return true;
}

// ---- straight walks ----

const int kWalkLeftScene = 0;
const int kWalkStopped = 1;
const int kWalkBlockedOpen = 2;
const int kWalkSetFull = 3;
const int kWalkExhausted = 4;
const int kWalkFault = 5;

// What a straight walk gathers. An attenuating walk multiplies the media's
// attenuations and stops below 1e-6; a sun path sums the optical depth, per
// entry of the observation set too, in `band`'s coefficients for
// homogeneous media (their majorant for band -1).
// The media look-ups the walk owes (at the start, after a wrap or a
// re-entry) are made at one place, before the next segment.
struct StraightWalk {
    bool sun_path;
    int band;
    bool observe;
    TurbidMedia observation;
    float transmittance;
    float optical_depth;
    float slot_distance[kMaxActiveTurbidMedia];
    float slot_optical_depth[kMaxActiveTurbidMedia];
    bool lookup_pending;
    float lookup_t_near;
};

StraightWalk straight_walk(bool sun_path, int band, bool observe, TurbidMedia observation) {
    StraightWalk v;
    v.sun_path = sun_path;
    v.band = band;
    v.observe = observe;
    v.observation = observation;
    v.lookup_pending = false;
    v.lookup_t_near = 0.0;
    v.transmittance = 1.0;
    v.optical_depth = 0.0;
    for (int k = 0; k < kMaxActiveTurbidMedia; ++k) {
        v.slot_distance[k] = 0.0;
        v.slot_optical_depth[k] = 0.0;
    }
    return v;
}

// Extinction of a sun path in one medium: a homogeneous medium attenuates
// with the band's absorption plus scattering, or its majorant without a band.
float sun_path_extinction(int m, int band, vec3 direction) {
    if (!medium_is_homogeneous(m) || band < 0) return medium_extinction(m, direction.z);
    const int absorption = medium_spectral_offset(m) + band;
    return turbid_spectral_value(absorption) + turbid_spectral_value(absorption + turbid_scene_tables().bands);
}

float visit_extinction(inout TurbidWalk w, StraightWalk v) {
    if (!v.sun_path) return active_extinction(w.media, w.direction);
    float sigma = 0.0;
    for (int k = 0; k < w.media.count; ++k) {
        const int m = w.media.medium_ids[k];
        if (!medium_in_table(m)) {
            w.fault = kActiveMediumOutsideTable;
            return 0.0;
        }
        sigma += sun_path_extinction(m, v.band, w.direction);
    }
    return sigma;
}

bool visit_pass(TurbidWalk w, TurbidSegment s, float sigma, inout StraightWalk v) {
    if (w.media.count == 0) return true;
    if (!v.sun_path) {
        v.transmittance *= exp(-sigma * (s.len + s.lead_in));
        return !(v.transmittance < 1e-6);
    }
    const float len = s.len + s.lead_in;
    v.optical_depth += sigma * len;
    if (!v.observe) return true;
    for (int e = 0; e < v.observation.count; ++e) {
        for (int k = 0; k < w.media.count; ++k) {
            if (w.media.instance_ids[k] != v.observation.instance_ids[e]) continue;
            v.slot_distance[e] += len;
            v.slot_optical_depth[e] += sun_path_extinction(w.media.medium_ids[k], v.band, w.direction) * len;
            break;
        }
    }
    return true;
}

// The media around the walk's origin are found (from `t_near` on) before
// its next segment.
void request_media_lookup(inout StraightWalk v, float t_near) {
    v.lookup_pending = true;
    v.lookup_t_near = t_near;
}

// A sun path crosses a homogeneous medium, or any medium on a banded path,
// by finding the media again past the boundary; vegetation toggles.
bool visit_cross(inout TurbidWalk w, TurbidSegment s, inout StraightWalk v) {
    if (!v.sun_path) return walk_cross(w, s);
    if (!medium_in_table(s.medium)) {
        w.fault = kActiveMediumOutsideTable;
        return false;
    }
    if (v.band < 0 && !medium_is_homogeneous(s.medium)) return walk_cross(w, s);
    walk_reenter_position(w, s);
    request_media_lookup(v, turbid_look_back(w.origin));
    return true;
}

// Walks straight on from the walk's state within the segment budget; a
// surface ends both kinds of walk. A look-up owed is made before the budget
// is checked, so a failed one is always reported.
int walk_straight(inout TurbidWalk w, inout StraightWalk v) {
    while (true) {
        if (v.lookup_pending) {
            v.lookup_pending = false;
            if (!walk_find_media(w, v.lookup_t_near)) return kWalkFault;
        }
        if (w.segments >= kMaxWalkSegments) break;
        const TurbidSegment s = walk_next(w);
        const float sigma = w.media.count > 0 ? visit_extinction(w, v) : 0.0;
        if (w.fault != 0u) return kWalkFault;
        if (s.end == kSegmentOpen) {
            if (!w.opaque_open_end) return kWalkLeftScene;
            if (sigma > 0.0) return kWalkBlockedOpen;
        }
        if (!visit_pass(w, s, sigma, v)) return kWalkStopped;
        if (s.end == kSegmentOpen) return kWalkLeftScene;
        if (s.end == kSegmentTileExit) {
            walk_wrap_position(w, s.exit);
            if (w.stopped) return kWalkStopped;
            request_media_lookup(v, turbid_look_back(w.origin));
        } else if (s.end == kSegmentBoundary) {
            if (!visit_cross(w, s, v)) return w.fault != 0u ? kWalkFault : kWalkSetFull;
        } else {
            return w.fault != 0u ? kWalkFault : kWalkStopped;
        }
    }
    return kWalkExhausted;
}

// Transmittance in [0, 1] of a straight ray through the media around
// `origin` (a point off a surface or inside a medium; the media counted from
// `lead_in` behind it, medium_lead_in) and beyond: what it has when it
// leaves the scene, 0 at a surface, a full set, the segment budget or below
// 1e-6. `fault` receives a failed look-up's code (then 0 is returned).
float turbid_transmittance(vec3 origin, float lead_in, vec3 direction, inout uint fault) {
    TurbidWalk w = turbid_walk(kEventSurfaceTie, false, origin, direction);
    walk_restart_off_surface(w);
    w.lead_in = lead_in;
    StraightWalk v = straight_walk(false, -1, false, no_turbid_media());
    request_media_lookup(v, 0.0);
    const int end = walk_straight(w, v);
    if (end == kWalkFault) fault = w.fault;
    return end == kWalkLeftScene ? v.transmittance : 0.0;
}

// ---- the path toward the sun ----

struct TurbidSunPath {
    float optical_depth;
    bool blocked;  // an opaque surface, an open end inside extinguishing media, a full set or the segment limit
    float slot_distance[kMaxActiveTurbidMedia];  // per entry of the observation set
    float slot_optical_depth[kMaxActiveTurbidMedia];
    uint fault;  // the path could not be followed; the rest is meaningless
};

// Walks from `origin` toward the sun along `direction` (unit): a point off a
// surface (the media counted from `lead_in` behind it) or inside a medium, so
// its first ray looks from kOffsetRayTMin. With `band`
// >= 0 homogeneous media attenuate with that band's coefficients and the
// active set is found afresh at the origin and after every crossing, rays
// restarting on a boundary skip it; with `band` < 0 the given `active` set
// is carried along and homogeneous media use their majorant.
TurbidSunPath trace_turbid_sun_path(vec3 direction, bool observe, TurbidMedia observation, int band, vec3 origin,
                                    TurbidMedia around, float lead_in) {
    TurbidSunPath path;
    path.optical_depth = 0.0;
    path.blocked = false;
    path.fault = 0u;
    for (int k = 0; k < kMaxActiveTurbidMedia; ++k) {
        path.slot_distance[k] = 0.0;
        path.slot_optical_depth[k] = 0.0;
    }
    TurbidWalk w = turbid_walk(kSunPathSurfaceTie, true, origin, direction);
    w.lead_in = lead_in;
    StraightWalk v = straight_walk(true, band, observe, observation);
    if (band >= 0) {
        w.start_t_min = 0.0;
        w.start_skip = false;
        w.restart_t_min = 0.0;
        w.restart_skip = true;
        request_media_lookup(v, 0.0);
    } else {
        w.media = around;
        walk_restart_off_surface(w);
    }
    const int end = walk_straight(w, v);
    path.optical_depth = v.optical_depth;
    path.slot_distance = v.slot_distance;
    path.slot_optical_depth = v.slot_optical_depth;
    if (end == kWalkLeftScene) return path;
    if (end == kWalkFault) path.fault = w.fault;
    else if (end == kWalkExhausted && turbid_scene_tables().has_homogeneous) path.fault = kBoundaryTraversalLimitExceeded;
    else path.blocked = true;
    return path;
}

// Transmittance toward the sun from a point the observation path reached
// through the media of `observation`; `view_direction` points back toward
// the observer, `band` as the sun path was traced.
float turbid_hotspot_sun_transmittance(TurbidSunPath path, TurbidMedia observation, vec3 sun_direction,
                                       vec3 view_direction, int band) {
    float product = 1.0;
    float shared_depth = 0.0;
    const int count = min(observation.count, kMaxActiveTurbidMedia);
    for (int e = 0; e < count; ++e) {
        const int m = observation.medium_ids[e];
        const float d = path.slot_distance[e];
        const float tau = path.slot_optical_depth[e];
        if (!medium_in_table(m) || !(d > 0.0) || !(tau > 0.0)) continue;
        product *= conditional_hotspot_transmittance(
            medium_leaf_length(m), tau, d, observation.path_lengths[e], sun_direction, view_direction,
            sun_path_extinction(m, band, sun_direction), sun_path_extinction(m, band, view_direction));
        shared_depth += tau;
    }
    return exp(-max(path.optical_depth - shared_depth, 0.0)) * product;
}

// What is seen of a point from far along `direction` through the media
// around it: the plain exp(-optical depth) and its hotspot form against the
// observation path (the plain one without); both 0 when blocked.
struct TurbidVisibility {
    bool blocked;
    float plain;
    float hotspot;
    uint fault;
};

TurbidVisibility turbid_visibility(vec3 direction, vec3 origin, int band, TurbidMedia around, bool observe,
                                   TurbidMedia observation, vec3 observation_direction, float lead_in) {
    TurbidVisibility v;
    v.blocked = true;
    v.plain = 0.0;
    v.hotspot = 0.0;
    v.fault = 0u;
    const TurbidSunPath path = trace_turbid_sun_path(direction, observe, observation, band, origin, around, lead_in);
    if (path.fault != 0u) {
        v.fault = path.fault;
        return v;
    }
    if (path.blocked) return v;
    v.blocked = false;
    v.plain = exp(-path.optical_depth);
    v.hotspot = observe ? turbid_hotspot_sun_transmittance(path, observation, direction, observation_direction, band)
                        : v.plain;
    return v;
}
