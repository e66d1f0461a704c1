// The processor's ray helpers: unit vectors, points of triangles with their
// rounding bound and the offset of a new ray's origin off a surface by it,
// the periodic tile's entry, exit and wrap, the rule every walk through the
// tiles stops by, and the sun's walk through them.

#include "tile_rule.glsl"
#include "walk_stop.glsl"

const float kRayTMin = 1e-4;
const float kRayTMax = 1e30;

float dot3(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector is returned unchanged.
vec3 normalized(vec3 a) {
    const float len = sqrt(dot3(a, a));
    return len > 0.0 ? (1.0 / len) * a : a;
}

// ---- points of triangles and the offset off them (common/geometry/surface_point.h,
// common/sampling/ray_offset.h) ----

const float kSurfaceErrorScale = 9.5367431640625e-07;  // 2^-20
const float kSurfaceErrorFloor = 5.9604644775390625e-08;  // 2^-24
const float kOffsetRayTMin = 0.0;  // a ray from an origin offset_ray_origin gave

// A point of an instance's triangle: row i of the transform is (m[0][i],
// m[1][i], m[2][i], m[3][i]), summed in the processor's order.
vec3 transform_point(mat4x3 m, vec3 v) {
    precise vec3 p = vec3(m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z + m[3][0],
                          m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z + m[3][1],
                          m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z + m[3][2]);
    return p;
}

vec3 max3(vec3 a, vec3 b) { return vec3(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z); }

// Per axis, the largest magnitude a coordinate of a triangle reaches: world corners.
vec3 triangle_magnitude(vec3 p0, vec3 p1, vec3 p2) { return max3(max3(abs(p0), abs(p1)), abs(p2)); }

// The same for object corners placed by transform m: per axis |R| |v| + |t|.
vec3 triangle_magnitude(mat4x3 m, vec3 v0, vec3 v1, vec3 v2) {
    const vec3 v = triangle_magnitude(v0, v1, v2);
    precise vec3 r = vec3(abs(m[0][0]) * v.x + abs(m[1][0]) * v.y + abs(m[2][0]) * v.z + abs(m[3][0]),
                          abs(m[0][1]) * v.x + abs(m[1][1]) * v.y + abs(m[2][1]) * v.z + abs(m[3][1]),
                          abs(m[0][2]) * v.x + abs(m[1][2]) * v.y + abs(m[2][2]) * v.z + abs(m[3][2]));
    return r;
}

float largest_component(vec3 m) { return m.x > m.y ? (m.x > m.z ? m.x : m.z) : (m.y > m.z ? m.y : m.z); }

// How far along the unit normal n a point of a triangle may lie from it, the
// coordinates the point is made of of magnitude `m`.
float surface_error(vec3 m, vec3 n) {
    precise float e = kSurfaceErrorScale * (abs(n.x) * m.x + abs(n.y) * m.y + abs(n.z) * m.z) +
                      kSurfaceErrorFloor * largest_component(m);
    return e;
}

// The point of barycentrics (u, v) (the weights of p1 and p2).
vec3 barycentric_point(vec3 p0, vec3 p1, vec3 p2, vec2 uv) {
    precise float w = 1.0 - uv.x - uv.y;
    precise vec3 p = vec3(w * p0.x + uv.x * p1.x + uv.y * p2.x, w * p0.y + uv.x * p1.y + uv.y * p2.y,
                          w * p0.z + uv.x * p1.z + uv.y * p2.z);
    return p;
}

const float kLongRay = 4.0;

// Per axis, the magnitudes a point along a ray is made of: |origin| + |t direction|.
vec3 ray_magnitude(vec3 origin, float t, vec3 direction) {
    precise vec3 m = abs(origin) + abs(t * direction);
    return m;
}

// Whether the hit point `along` the ray, of magnitudes `ray`, is better taken
// from the triangle's corners: the ray is long beside where it lands.
bool point_from_corners(vec3 ray, vec3 along) {
    return largest_component(ray) > kLongRay * largest_component(abs(along));
}

struct HitPoint {
    vec3 position;
    vec3 magnitude;  // of what it is made of
};

// The hit at distance t along the ray from `origin` on the world triangle
// (p0, p1, p2), at barycentrics uv, its corners of magnitudes `corners`:
// along the ray, or from the corners for a long ray.
HitPoint surface_hit_point(vec3 origin, vec3 direction, float t, vec3 p0, vec3 p1, vec3 p2, vec2 uv, vec3 corners) {
    precise vec3 along = origin + t * direction;
    const vec3 ray = ray_magnitude(origin, t, direction);
    if (point_from_corners(ray, along)) return HitPoint(barycentric_point(p0, p1, p2, uv), corners);
    precise vec3 magnitude = ray + corners;
    return HitPoint(along, magnitude);
}

// The float next to v toward +infinity (`up`) or -infinity; from 0 the
// smallest denormal of that sign; v itself when it is not finite
// (common/geometry/adjacent_float.h).
float adjacent_float(float v, bool up) {
    if (isinf(v) || isnan(v)) return v;
    int bits = floatBitsToInt(v);
    if (v == 0.0) bits = up ? 1 : int(0x80000001u);
    else bits += (v > 0.0) == up ? 1 : -1;
    return intBitsToFloat(bits);
}

// p + o, then one float further the way o points (none for o = 0).
float offset_coordinate(float p, float o) {
    precise float moved = p + o;
    if (!(o != 0.0)) return moved;
    return adjacent_float(moved, o > 0.0);
}

// The origin of a ray along d from point p of a surface with unit normal n,
// `error` its rounding bound along n: past that bound on the side d leaves by.
vec3 offset_ray_origin(vec3 p, float error, vec3 n, vec3 d) {
    if (!(dot3(d, n) >= 0.0)) n = -n;
    precise vec3 o = error * n;
    return vec3(offset_coordinate(p.x, o.x), offset_coordinate(p.y, o.y), offset_coordinate(p.z, o.z));
}

// How far back along d from `off`, the point offset_ray_origin moved off p,
// a walk through media leaving the surface meets its plane, at most
// kMaxLeadIn steps: the media it counts first
// (common/sampling/medium_lead_in.h).
const float kMaxLeadIn = 8.0;

float medium_lead_in(vec3 p, vec3 off, vec3 n, vec3 d) {
    if (!(dot3(d, n) >= 0.0)) n = -n;
    const float c = dot3(d, n);
    precise float back = dot3(off - p, n) / (c > 1.0 / kMaxLeadIn ? c : 1.0 / kMaxLeadIn);
    return back > 0.0 ? back : 0.0;
}

// ---- a ray leaving a surface (common/sampling/surface_departure.h) ----

// It starts on the hit point and skips the triangle it leaves, and beside an
// edge the neighbour continuing the surface within 45 degrees, met within
// twice the point's rounding bound of it.
struct SurfaceDeparture {
    vec3 position;
    vec3 normal;  // the left triangle's unit geometric normal (either side)
    float error;  // the rounding bound of `position` along it
    int instance;
    int primitive;
};

const float kContinuingSurfaceCos2 = 0.5;

// departure_skips in two steps, the candidate's world normal asked for only
// beside the surface: skipped by identity (in the copy of the scene the ray
// left), or beside the surface at distance t from the departure point and
// then skipped when departure_continues(from, ng).
bool departure_skips_identity(SurfaceDeparture from, int instance, int primitive, bool own_tile) {
    return own_tile && instance == from.instance && primitive == from.primitive;
}

bool departure_beside(SurfaceDeparture from, vec3 d, float t) {
    return t * abs(dot3(d, from.normal)) <= 2.0 * from.error;
}

bool departure_continues(SurfaceDeparture from, vec3 ng) {
    const float c = dot3(ng, from.normal);
    return c * c >= kContinuingSurfaceCos2 * dot3(ng, ng);
}

// How far behind the point where a walk crossed a tile wall or a medium
// boundary its next ray still meets surfaces: 16 floats of the point's
// largest coordinate, at least `least` (16 floats of the scene's extent for
// a walk through media, kRayTMin for one between surfaces)
// (common/sampling/crossing_look_back.h).
const float kLookBackResolution = 1.9073486328125e-6;

float look_back_floor(float extent) { return max(kLookBackResolution * extent, 1e-30); }

// The longest side of the box from lo to hi, 0 for an empty box
// (common/transport/turbid_scene_tables.h).
float scene_box_extent(vec3 lo, vec3 hi) {
    const float e = max(max(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    return e > 0.0 && e <= 3.4028235e38 ? e : 0.0;
}

float crossing_look_back(vec3 p, float least) {
    const float reach = max(max(abs(p.x), abs(p.y)), abs(p.z));
    return max(least, kLookBackResolution * reach);
}

float crossing_look_back(vec3 p) { return crossing_look_back(p, kRayTMin); }

// How near the wall a ray from o along d leaves the tile by, t along it,
// what lies on that wall ties with it (common/sampling/crossing_look_back.h).
float tile_exit_tie(vec3 o, vec3 d, float t, float least) {
    precise vec3 exit = vec3(o.x + t * d.x, o.y + t * d.y, o.z + t * d.z);
    return crossing_look_back(exit, least);
}

float tile_exit_tie(vec3 o, vec3 d, float t) { return tile_exit_tie(o, d, t, kRayTMin); }

// How near the wall a medium boundary loses the tie to it: half the tie, well
// within the look-back of the ray after the wrap
// (common/sampling/crossing_look_back.h).
float boundary_wall_tie(float tie) { return 0.5 * tie; }

// A coordinate kept within [0, size] (NaN stays NaN).
float within_tile(float v, float size) { return v < 0.0 ? 0.0 : (v > size ? size : v); }

// The wall point p moved back along d to where the next ray of the walk
// starts when its query ignores hits nearer than kRayTMin; returns how far
// (common/sampling/periodic_tiling.h).
float tile_wall_restart(inout vec3 p, vec3 d) {
    const float back = kRayTMin + crossing_look_back(p);
    p = p - back * d;
    return back;
}

// The horizontal coordinate o of a ray's origin moved so that the ray's
// crossing c of the scene's top lies within [0, size] by `bound` (half the
// tile when that is more): the entry's rounding of its wall point's height
// may put a grazing ray's crossing just past the tile's far edge
// (common/sampling/periodic_ray_entry.h).
float crossing_kept_in_tile(float o, float c, float bound, float size) {
    const float lo = min(bound, 0.5 * size), hi = size - lo;
    if (c < lo) return o + (lo - c);
    if (c > hi) return o - (c - hi);
    return o;
}

// A camera ray far outside the base tile [0, w] x [0, h]: moved by whole
// tiles (where it reaches `top`), then along itself into the tile through
// the wall it enters by (the later of two), restarting there as after a wrap.
void enter_through_tile_wall(inout vec3 o, vec3 d, float w, float h, float top) {
    float u = o.x, v = o.y;
    if (o.z > top && d.z < -1e-8) {
        const float t = (top - o.z) / d.z;
        u = o.x + t * d.x;
        v = o.y + t * d.y;
    }
    if (u > w) o.x -= trunc(u / w) * w;
    else if (u < 0.0) o.x += trunc((w - u) / w) * w;
    if (v > h) o.y -= trunc(v / h) * h;
    else if (v < 0.0) o.y += trunc((h - v) / h) * h;
    const bool x_in = (o.x > w && d.x < -1e-8) || (o.x < 0.0 && d.x > 1e-8);
    const bool y_in = (o.y > h && d.y < -1e-8) || (o.y < 0.0 && d.y > 1e-8);
    const float wall_x = o.x > w ? w : 0.0, wall_y = o.y > h ? h : 0.0;
    const float tx = x_in ? (wall_x - o.x) / d.x : 0.0;
    const float ty = y_in ? (wall_y - o.y) / d.y : 0.0;
    const bool through_x = x_in && !(y_in && ty > tx);
    const float t = through_x ? tx : ty;
    if (!(x_in || y_in) || !(t > 0.0)) return;
    o = o + t * d;
    o.x = through_x ? wall_x : within_tile(o.x, w);
    o.y = through_x ? within_tile(o.y, h) : wall_y;
    tile_wall_restart(o, d);
}

// The entry above; a ray from above the top then crosses it within the tile
// by 16 floats of the coordinates the crossing is computed from.
void enter_periodic_tile(inout vec3 o, vec3 d, float w, float h, float top) {
    if (!(w > 0.0 && h > 0.0)) return;
    const bool from_above = o.z > top && d.z < -1e-8;
    enter_through_tile_wall(o, d, w, h, top);
    if (!from_above) return;
    const float t = (top - o.z) / d.z;
    precise float cx = o.x + t * d.x, cy = o.y + t * d.y;
    o.x = crossing_kept_in_tile(o.x, cx, kLookBackResolution * (max(abs(o.x), abs(cx)) + abs(t * d.x)), w);
    o.y = crossing_kept_in_tile(o.y, cy, kLookBackResolution * (max(abs(o.y), abs(cy)) + abs(t * d.y)), h);
}

// The distance to the wall a ray heads out through along one axis, 0 for a
// point just past it, NaN or at least 1e16 for none; the wall it heads in
// through never ends a ray.
float tile_wall_distance(float p, float d, float size) {
    if (!(d > 1e-8 || d < -1e-8)) return 1e16;
    const float t = ((d > 0.0 ? size : 0.0) - p) / d;
    return t > 0.0 ? t : (t < 1e16 ? 0.0 : t);
}

// Where a ray leaves the tile (axis -1: never); ties go to x.
void periodic_tile_exit(vec3 p, vec3 d, float width, float height, out float exit_t, out int axis) {
    exit_t = 1e16;
    axis = -1;
    if (width <= 0.0 || height <= 0.0) return;
    const float tx = tile_wall_distance(p.x, d.x, width);
    if (tx < 1e16) {
        exit_t = tx;
        axis = 0;
    }
    const float ty = tile_wall_distance(p.y, d.y, height);
    if (ty < exit_t) {
        exit_t = ty;
        axis = 1;
    }
}

// True when a ray from p above `top` (or below `bottom`) never returns to
// the scene's heights, so wrapping it through further tiles meets nothing.
bool leaves_scene_heights(vec3 p, vec3 d, float bottom, float top) {
    return (p.z > top && d.z >= 0.0) || (p.z < bottom && d.z <= 0.0);
}

// Whether a walk that has wrapped `wraps` times may wrap once more: its count
// allows it and the ray is still within reach of a copy of the scene.
bool tile_walk_goes_on(int wraps, int wrap_count, vec3 p, vec3 d, float bottom, float top) {
    return wraps < wrap_count && !leaves_scene_heights(p, d, bottom, top);
}

// The wall point's height two floats against the ray's climb, so that the
// ray after a wrap reaches each height no sooner than the exact ray
// (common/sampling/periodic_tiling.h).
float wall_height_behind_climb(float z, float climb) {
    if (!(climb != 0.0)) return z;
    const bool up = climb < 0.0;
    return adjacent_float(adjacent_float(z, up), up);
}

// Whether a ray along d looking back e from p climbs less than two floats of
// p's height over it (common/sampling/periodic_tiling.h).
bool climbs_under_two_floats(vec3 p, vec3 d, float e) {
    precise float climbed = e * abs(d.z);
    return !(climbed >= 2.384185791015625e-7 * abs(p.z));
}

// A skipping ray's start, e behind the crossing p along d; where that climbs
// less than two floats of p's height, its height two floats against the
// climb as well, and `plane_reach` how near p the plane of what lies at the
// crossing passes, else -1 (common/sampling/skip_start.h).
float crossing_plane_reach(float e) { return 0.125 * e; }

vec3 skip_start(vec3 p, vec3 d, float e, out float plane_reach, out float lift) {
    precise vec3 start = vec3(p.x - e * d.x, p.y - e * d.y, p.z - e * d.z);
    plane_reach = -1.0;
    lift = 0.0;
    if (e > 0.0 && climbs_under_two_floats(p, d, e)) {
        const float on_ray = start.z;
        start.z = wall_height_behind_climb(on_ray, d.z);
        precise float moved = start.z - on_ray;
        lift = moved;
        plane_reach = crossing_plane_reach(e);
    }
    return start;
}

// The distance along the walk's own line to the plane of a hit that the ray
// from a start lifted by `lift` met t from the crossing; never more than t.
float line_offset_distance(float t, vec3 n, vec3 d, float lift) {
    const float across = dot3(n, d);
    precise float line = across != 0.0 ? t + n.z * lift / across : t;
    return line;
}

float line_distance(float t, vec3 n, vec3 d, float lift) {
    const float line = line_offset_distance(t, n, d, lift);
    return line > 0.0 ? (line < t ? line : t) : 0.0;
}

// Whether the plane through q with unit normal n passes within `reach` of p.
bool on_crossing_plane(vec3 n, vec3 q, vec3 p, float reach) {
    precise vec3 off = p - q;
    precise float along = n.x * off.x + n.y * off.y + n.z * off.z;
    return abs(along) <= reach;
}

// Whether a skipping ray from `start` (lifted by `lift`, `reach` its plane
// reach) off the line through the crossing p passes over a medium boundary
// it meets t from that start, unit normal n, the plane through p too where p
// lies on a boundary the walk crossed (common/sampling/skip_start.h).
bool off_line_skips(vec3 start, float lift, float reach, vec3 p, vec3 d, float e, float t, vec3 n, bool on_boundary) {
    precise vec3 q = vec3(start.x + t * d.x, start.y + t * d.y, start.z + t * d.z);
    return line_offset_distance(t, n, d, lift) < 2.0 * e || (on_boundary && on_crossing_plane(n, q, p, reach));
}

// To the exit through the wall of `axis` and onto the opposite wall exactly,
// the other coordinate kept within the tile: a walk through media, whose next
// ray's start errs against the climb instead (common/sampling/periodic_tiling.h).
void wrap_onto_opposite_wall(inout vec3 p, vec3 d, int axis, float t, float width, float height) {
    precise vec3 moved = vec3(p.x + t * d.x, p.y + t * d.y, p.z + t * d.z);
    p = moved;
    if (axis == 0) {
        p.x = d.x > 0.0 ? 0.0 : width;
        p.y = within_tile(p.y, height);
    } else {
        p.x = within_tile(p.x, width);
        p.y = d.y > 0.0 ? 0.0 : height;
    }
}

// The same for a walk between surfaces, the height against the climb where
// the next ray's look-back climbs less than two floats of it.
void wrap_periodic_position(inout vec3 p, vec3 d, int axis, float t, float width, float height) {
    wrap_onto_opposite_wall(p, d, axis, t, width, height);
    if (climbs_under_two_floats(p, d, crossing_look_back(p))) p.z = wall_height_behind_climb(p.z, d.z);
}

// The point o + s d put on the ray's line: the coordinate of the largest
// |coordinate| / |d| keeps its rounded value, the others follow from the
// distance it lies at (common/sampling/periodic_tiling.h).
vec3 point_on_ray_line(vec3 o, vec3 d, float s) {
    precise vec3 c = vec3(o.x + s * d.x, o.y + s * d.y, o.z + s * d.z);
    int k = -1;
    float reach = -1.0;
    for (int i = 0; i < 3; ++i) {
        const float r = d[i] != 0.0 ? abs(c[i]) / abs(d[i]) : -1.0;
        if (r > reach) {
            reach = r;
            k = i;
        }
    }
    if (k < 0) return c;
    precise float at = (c[k] - o[k]) / d[k];
    precise vec3 on = vec3(o.x + at * d.x, o.y + at * d.y, o.z + at * d.z);
    return vec3(k == 0 ? c.x : on.x, k == 1 ? c.y : on.y, k == 2 ? c.z : on.z);
}

// A ray leaving the tile through the wall of `axis`, `t` along it, re-enters
// through the opposite side, restarting on its own line moved by the tile,
// the look-back behind the wall point; returns how far along the ray the
// restart lies from `origin`.
float wrap_onto_ray_line(inout vec3 origin, vec3 direction, int axis, float t, float width, float height) {
    vec3 wall = origin;
    wrap_periodic_position(wall, direction, axis, t, width, height);
    const float back = tile_wall_restart(wall, direction);
    origin = point_on_ray_line(origin, direction, t - back);
    if (axis == 0) origin.x += direction.x > 0.0 ? -width : width;
    else origin.y += direction.y > 0.0 ? -height : height;
    return t - back;
}

// The same through whichever wall the ray leaves by; false when it leaves no
// tile border.
bool wrap_through_tile(inout vec3 origin, vec3 direction, float width, float height) {
    float t;
    int axis;
    periodic_tile_exit(origin, direction, width, height, t, axis);
    if (axis < 0) return false;
    wrap_onto_ray_line(origin, direction, axis, t, width, height);
    return true;
}

// ---- the sun's walk through the tiles (common/sampling/periodic_shadow_walk.h) ----

// How far a ray toward the sun looks for a blocker within one copy of the scene.
const float kSunRayLength = 1e16;

// Needs, from a shader that calls the walks below: whether one copy of the
// scene blocks the ray from `origin` along `direction` within (t_min, t_far);
// for a ray leaving a surface (`leaving`), skipping what a ray leaving `from`
// skips, `travelled` from it to `origin`, `own_tile` in the copy it left.
bool periodic_copy_blocked(vec3 origin, vec3 direction, float t_min, float t_far, bool leaving,
                           SurfaceDeparture from, float travelled, bool own_tile);

// The walk past the scene itself, whose own test from the point off a
// surface, periodic_copy_blocked(o, d, kOffsetRayTMin, kSunRayLength), has
// already passed: whether a periodic copy of the tile
// (`repetitions` times `tile_x` x `tile_y`, the scene's heights `bottom` to
// `top`) blocks the ray. Carried through each tile border it leaves by, with
// what is left of its length, until a copy blocks it, the crossings run out,
// it leaves the scene's heights or the stop word ends it.
bool periodic_shadow_walk_beyond(int repetitions, float tile_x, float tile_y, float bottom, float top, vec3 d,
                                 vec3 o, bool leaving, SurfaceDeparture from) {
    if (!scene_is_tiled(repetitions, tile_x, tile_y)) return false;
    float budget = kSunRayLength, travelled = 0.0;
    for (int crossing = 0; tile_walk_goes_on(crossing, repetitions, o, d, bottom, top); ++crossing) {
        if (walk_ends(crossing + 1)) break;
        float t;
        int axis;
        periodic_tile_exit(o, d, tile_x, tile_y, t, axis);
        if (axis < 0) break;
        travelled += wrap_onto_ray_line(o, d, axis, t, tile_x, tile_y);
        budget -= t;
        if (!(budget > 0.0)) break;
        if (periodic_copy_blocked(o, d, kRayTMin, budget, leaving, from, travelled, false)) return true;
    }
    return false;
}

// Whether the scene or any periodic copy blocks the ray from `o`, a point
// off a surface, along `d`; or, `leaving`, from the point `from` leaves.
bool periodic_shadow_walk(int repetitions, float tile_x, float tile_y, float bottom, float top, vec3 d, vec3 o,
                          bool leaving, SurfaceDeparture from) {
    return periodic_copy_blocked(o, d, kOffsetRayTMin, kSunRayLength, leaving, from, 0.0, true) ||
           periodic_shadow_walk_beyond(repetitions, tile_x, tile_y, bottom, top, d, o, leaving, from);
}
