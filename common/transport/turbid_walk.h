#pragma once
// The walk of a path through turbid media and the periodic tile, segment by
// segment: where a straight segment ends (leaving the scene, leaving the tile,
// at a medium boundary or at a surface) and how long it is, the wrap through
// the tile wall, the crossing of a boundary, and the move back into the tile
// after a step across a wall. Every turbid tracer walks with it; what a
// tracer does along a segment and at its end (attenuate, collide, scatter)
// stays the tracer's own.
//
// `Query` is the backend's ray query, a plain type with
//   backend::RayHit trace(const float3& origin, const float3& direction, float t_min, bool skip_media_at_origin,
//                         bool on_boundary) const;
//   uint32_t media_containing(const float3& origin, const float3& direction, float t_near,
//                             ActiveTurbidMedia& out) const;  // 0, or a failure code of TransportFault
//   const WalkStop& walk_stop() const;  // what ends its walks' wraps early (walk_stop.h)
// and, a query whose rays leaving a surface start on the hit point and skip
// the triangle they leave (surface_departure.h),
//   backend::RayHit trace_leaving(origin, direction, t_min, skip_media_at_origin, const SurfaceDeparture& from,
//                                 float travelled, bool own_tile, bool on_boundary) const;
// (the same ray, skipping what a ray leaving `from` skips; `travelled` from
// from.position to `origin`, `own_tile` while the ray has not wrapped).
// (maximum distance kRayTMax; with the skip flag the ray starts e =
// crossing_look_back(origin, tables.look_back_floor()) behind the origin, at
// skip_start, medium boundaries within 2 e of that start are ignored, as
// off_line_skips says for a start off the ray (the plane through the origin
// too `on_boundary`), and a hit's distance is from the origin, 0 for one
// behind it). No virtual calls, no allocation, no exceptions of its own.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/ray.h"
#include "common/geometry/surface_point.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/crossing_look_back.h"
#include "common/sampling/medium_lead_in.h"
#include "common/sampling/periodic_tiling.h"
#include "common/sampling/ray_offset.h"
#include "common/sampling/skip_start.h"
#include "common/sampling/surface_departure.h"
#include "common/sampling/walk_stop.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/turbid_scene_tables.h"

namespace tarn::transport {

inline constexpr float kOpenSegmentLength = 1e16f;  // a segment that leaves the scene
inline constexpr float kWallTieMargin = 0.0005f;    // a surface this close past the tile wall ends a sun or backward walk's segment

enum class SegmentEnd : uint8_t {
    open = 0,       // no hit and no tile exit: the ray leaves the scene
    tile_exit = 1,  // leaves the tile; the walk wraps to the opposite side
    surface = 2,    // a triangle that bounds no medium
    boundary = 3,   // a triangle of a turbid medium's boundary
};

// What an open end inside media of positive extinction means to a caller:
// nothing more to attenuate (transparent), or a path that never gets out
// (opaque).
enum class OpenEnd : uint8_t { transparent, opaque };

// The two choices the callers make differently. A medium boundary always
// loses a tie with the tile wall (within half the wall's look-back before
// it, boundary_wall_tie), so the walk wraps instead of toggling a medium it
// is about to leave through the wall; a surface ends the segment unless it
// lies more than `surface_tie` beyond the wall (and more than that look-back).
struct WalkRules {
    float surface_tie = 0.0f;
    OpenEnd open_end = OpenEnd::transparent;
};

inline constexpr WalkRules kEventWalk{0.0f, OpenEnd::transparent};  // next_transport_event, transmittance, multiband
inline constexpr WalkRules kLeafSegmentWalk{0.0f, OpenEnd::opaque};
inline constexpr WalkRules kSunPathWalk{kWallTieMargin, OpenEnd::opaque};
inline constexpr WalkRules kBackwardWalk{kWallTieMargin, OpenEnd::transparent};

struct RayStart {
    float t_min = kRayTMin;
    bool skip_media_at_origin = false;
};

// How a walk's ray goes on from a tile wall or a vegetation boundary it
// crossed, neither of which is a surface: from the crossing point itself,
// skipping, so that it meets a surface lying there (from crossing_look_back
// behind the point on, at distance 0) but no medium boundary within that much
// of it on either side, which the media found or toggled there account for.
TARN_HOST_DEVICE constexpr RayStart crossing_start() noexcept { return {0.0f, true}; }

// trace_from_start with the query's ray from `origin` given as trace(t_min,
// skip_media_at_origin).
template <class Trace, class MediumOf>
TARN_HOST_DEVICE backend::RayHit trace_from_start_by(const Trace& trace, const MediumOf& medium_of,
                                                     const float3& origin, const RayStart& start,
                                                     float least_look_back) {
    const backend::RayHit hit = trace(start.t_min, start.skip_media_at_origin);
    const float look_back = crossing_look_back(origin, least_look_back);
    if (!start.skip_media_at_origin || !hit.hit || !(hit.t < look_back) || medium_of(hit.material_id) < 0) return hit;
    return trace(look_back, false);
}

// Whether a query's rays leaving a surface start on the hit point (it has trace_leaving).
template <class Query, class = void>
struct LeavesOnHitPoint : std::false_type {};
template <class Query>
struct LeavesOnHitPoint<Query, std::void_t<decltype(&Query::trace_leaving)>> : std::true_type {};

// The closest hit from `origin` along `direction` that a ray started by
// `start` meets, in a scene whose walks look back at least
// `least_look_back` (TurbidSceneTables::look_back_floor); `medium_of(material)`
// the medium a material bounds. A query
// that does not skip boundaries at the origin when asked (a backend that
// cannot) has the boundary met within its look-back stepped over here, so a
// path restarted on a boundary does not meet it again.
// `on_boundary`: the origin lies on a medium boundary the path crossed there
// (not a tile wall), which the query passes over however it rounds.
template <class Query, class MediumOf>
TARN_HOST_DEVICE backend::RayHit trace_from_start(const Query& query, const MediumOf& medium_of, const float3& origin,
                                                  const float3& direction, const RayStart& start,
                                                  float least_look_back, bool on_boundary = false) {
    return trace_from_start_by(
        [&](float t_min, bool skip) { return query.trace(origin, direction, t_min, skip, on_boundary); }, medium_of,
        origin, start, least_look_back);
}

// How a ray starts from a point off a surface or a boundary (ray_offset.h)
// or inside a medium, where nothing lies at the point itself.
inline constexpr RayStart kOffsetRayStart{kOffsetRayTMin, false};

// Whether a collision drawn at f along a segment of length `segment` from
// `origin` lies within the rounding bound (surface_point.h) of either end,
// where a boundary may lie: the one the ray entered a medium by, or the one
// it ends at. Leaves dense enough to collide there (density 2**63: within
// 1e-19 m) put the point on the boundary itself, on no side of it a tracer
// can tell.
TARN_HOST_DEVICE inline bool collision_at_segment_end(const float3& origin, const float3& direction, float f,
                                                      float segment) noexcept {
    const float bound = surface_error(ray_magnitude(origin, f, direction), direction);
    return f < bound || segment - f < bound;
}

struct Segment {
    SegmentEnd end = SegmentEnd::open;
    float length = kOpenSegmentLength;
    // The media counted behind the origin first: the step off the surface a
    // walk leaves (medium_lead_in.h); what they do there they do at the origin.
    float lead_in = 0.0f;
    backend::RayHit hit;  // the ray's closest hit, whatever the end
    int32_t medium = -1;  // the medium behind a boundary end
    TileExit exit;        // the tile exit of the ray, whatever the end
};

// Where along the segment's ray a collision drawn at f from the start of its
// lead-in takes place: within the lead-in, at the origin.
TARN_HOST_DEVICE inline float after_lead_in(float f, const Segment& s) noexcept {
    return f > s.lead_in ? f - s.lead_in : 0.0f;
}

// The end of the segment whose closest hit is `hit`; `tiling` when the walk
// may still wrap and the ray leaves the tile. A medium boundary within
// `wall_tie` before the wall loses to it; a surface more than `surface_tie`
// beyond it.
TARN_HOST_DEVICE inline Segment classify_segment(const TurbidSceneTables& tables, const backend::RayHit& hit,
                                                 const TileExit& exit, bool tiling, float surface_tie,
                                                 float wall_tie) noexcept {
    Segment s;
    s.hit = hit;
    s.exit = exit;
    if (!hit.hit) {
        if (tiling) {
            s.end = SegmentEnd::tile_exit;
            s.length = exit.t;
        }
        return s;
    }
    const bool near_wall = tiling && hit.t + wall_tie >= exit.t;
    s.length = near_wall ? std::min(hit.t, exit.t) : hit.t;
    const int32_t medium = tables.medium_of_material(hit.material_id);
    if (medium >= 0) {
        s.end = near_wall ? SegmentEnd::tile_exit : SegmentEnd::boundary;
        if (!near_wall) s.medium = medium;
    } else {
        s.end = tiling && hit.t > exit.t + surface_tie ? SegmentEnd::tile_exit : SegmentEnd::surface;
    }
    return s;
}

// Combined extinction of the active media along `direction`; entries naming
// no medium of the table add 0.
TARN_HOST_DEVICE inline float active_extinction(const TurbidSceneTables& tables, const ActiveTurbidMedia& active,
                                                const float3& direction) noexcept {
    float sigma = 0.0f;
    for (int32_t k = 0; k < active.count; ++k)
        if (const OpticalTurbidMediumData* m = tables.medium(active.medium_ids[k]))
            sigma += medium_extinction(*m, direction.z);
    return sigma;
}

// What a walk that starts on a surface's hit point skips (a query that
// LeavesOnHitPoint): the departure, the walk's length from it to the origin,
// and whether it has wrapped. Only straight walks toward the sun set it; it
// takes no room in the walks of other queries.
template <bool Leaves>
struct WalkDeparture {};
template <>
struct WalkDeparture<true> {
    const SurfaceDeparture* leaving = nullptr;
    float travelled = 0.0f;
    bool own_tile = true;
};

template <class Query>
struct TurbidWalk : WalkDeparture<LeavesOnHitPoint<Query>::value> {
    static constexpr bool kLeaves = LeavesOnHitPoint<Query>::value;
    const Query* query = nullptr;
    const TurbidSceneTables* tables = nullptr;
    WalkRules rules;
    float3 origin;
    float3 direction;
    ActiveTurbidMedia active;
    RayStart start;    // how the next ray starts; `restart` after it
    RayStart restart;  // how rays start after an event, or a homogeneous medium's boundary
    int32_t wraps = 0;
    int32_t segments = 0;
    float lead_in = 0.0f;  // of the next segment (Segment::lead_in)
    uint32_t fault = 0;  // the first failure of a media look-up; the walk stops on it
    // The query's stop word ended the walk at its last wrap: a ray along the
    // tiles may wrap 2**31 - 1 times, and its sample is dropped.
    bool stopped = false;
    // The vegetation boundary the last ray started on (its medium; -1 for
    // none), and whether the media are to be found again before the next ray.
    int32_t crossed_medium = -1;
    int32_t crossed_key = -1;
    bool media_owed = false;

    TurbidWalk() = default;
    TARN_HOST_DEVICE TurbidWalk(const Query& q, const TurbidSceneTables& t, WalkRules walk_rules, const float3& o,
                                const float3& d) noexcept
        : query(&q), tables(&t), rules(walk_rules), origin(o), direction(d) {}

    // The next segment from the origin. A ray above (below) the scene's
    // heights that heads away with no media around meets nothing in any tile:
    // it leaves the scene at once instead of wrapping until its wraps or the
    // budget run out. A crossing's ray, which starts its look-back behind its
    // origin, does so from beyond the heights by that much; from within it,
    // once it has met nothing in this tile (a ground may lie at the scene's
    // bottom, where a walk leaves a slab resting on it, a roof at its top).
    // The media owed since a surface on a boundary are found first; a failure
    // there sets `fault` and gives an open segment.
    TARN_HOST_DEVICE Segment next() {
        ++segments;
        if (media_owed) {
            media_owed = false;
            if (!find_media(look_back())) return Segment{};
        }
        const TileExit exit = periodic_tile_exit(origin, direction, tables->tile_width, tables->tile_height);
        const int32_t medium = crossed_medium, key = crossed_key;
        const float look_back = this->look_back();
        // A crossing's ray whose start is off its line (skip_start.h) starts
        // up to 2 floats of height further back.
        const SkipStart from = skip_start(origin, direction, look_back);
        const bool lifted = start.skip_media_at_origin && from.plane_reach >= 0.0f;
        const float margin = start.skip_media_at_origin
                                 ? look_back * fabsf(direction.z) + (lifted ? 0x1p-21f * fabsf(origin.z) : 0.0f)
                                 : 0.0f;
        const bool away = active.count == 0 && leaves_scene_heights(origin, direction, tables->min_z - margin,
                                                                    tables->max_z + margin);
        const bool nearly_away = active.count == 0 && leaves_scene_heights(origin, direction, tables->min_z + margin,
                                                                           tables->max_z - margin);
        crossed_medium = -1;
        Segment s;
        s.exit = exit;
        s.lead_in = lead_in;
        lead_in = 0.0f;
        if (away) {
            start = restart;
            return s;
        }
        backend::RayHit hit = trace(medium >= 0);
        if (lifted && hit.hit) hit.t = line_distance(hit.t, hit.geometric_normal, direction, from.lift);
        start = restart;
        if (nearly_away && !hit.hit) return s;
        const bool tiling = tables->tiled() && wraps < tables->num_repetitions && exit.axis >= 0;
        // What lies on the wall the ray leaves by ties with it (on a 1 cm
        // tile, rounding put half the hits on a wall lying on the tile's
        // border past it, and its shadow lost them; a fixed 0.5 mm before the
        // wall took a medium's boundary to it, a quarter of a 2 mm tile).
        const float wall = tiling && hit.hit ? tile_exit_tie(origin, direction, exit.t, tables->look_back_floor()) : 0.0f;
        const float lead = s.lead_in;
        s = classify_segment(*tables, hit, exit, tiling, larger_number(rules.surface_tie, wall), boundary_wall_tie(wall));
        s.lead_in = lead;
        // A grazing ray far up starts off the crossing's height (skip_start.h):
        // a ground lying level with the crossing lies at the crossing however
        // far ahead rounding had the ray meet it, and a boundary crossed on
        // the way lies on the walk's own line.
        if (lifted && s.end == SegmentEnd::surface && s.hit.t > look_back &&
            on_crossing_plane(s.hit.geometric_normal, s.hit.position, origin, from.plane_reach))
            s.hit.t = s.length = 0.0f;
        if (lifted && s.end == SegmentEnd::boundary) s.hit.position = origin + s.length * direction;
        if (medium >= 0 && s.end == SegmentEnd::surface && s.hit.t <= look_back) meet_on_boundary(medium, key);
        return s;
    }

    // A surface met on the vegetation boundary just crossed (a ground at a
    // crown's foot) is met from the side the walk came from: the crossing is
    // taken back, and once the surface has scattered the walk, the media are
    // found again along its new direction, which may or may not cross that
    // boundary.
    TARN_HOST_DEVICE void meet_on_boundary(int32_t medium, int32_t key) {
        active.toggle(medium, key);
        media_owed = true;
    }

    // The closest hit from the origin (trace_from_start), which lies on the
    // medium boundary the walk crossed there when `on_boundary`.
    TARN_HOST_DEVICE backend::RayHit trace(bool on_boundary = false) const {
        const TurbidSceneTables& t = *tables;
        const auto medium_of = [&t](int32_t material) { return t.medium_of_material(material); };
        if constexpr (kLeaves) {
            if (this->leaving != nullptr) {
                return trace_from_start_by(
                    [&](float t_min, bool skip) {
                        return query->trace_leaving(origin, direction, t_min, skip, *this->leaving, this->travelled,
                                                    this->own_tile, on_boundary);
                    },
                    medium_of, origin, start, t.look_back_floor());
            }
        }
        return trace_from_start(*query, medium_of, origin, direction, start, t.look_back_floor(), on_boundary);
    }

    // How far the next ray from a crossing at the origin looks back (crossing_look_back.h).
    TARN_HOST_DEVICE float look_back() const { return crossing_look_back(origin, tables->look_back_floor()); }

    // Replaces the active set by the media containing the origin (none, and
    // no query, in a scene without media). False with `fault` set when the
    // query fails.
    TARN_HOST_DEVICE bool find_media(float t_near = 0.0f) {
        if (tables->media_count == 0) {
            active = ActiveTurbidMedia{};
            media_owed = false;
            return true;
        }
        ActiveTurbidMedia found;
        const uint32_t code = query->media_containing(origin, direction, t_near, found);
        if (code != 0) {
            fault = code;
            return false;
        }
        active = found;
        media_owed = false;
        return true;
    }

    // The same, merging the new media into `observation` first (when given):
    // false, with the active set unchanged, when that set would need a ninth
    // entry; the entries merged before stay merged.
    TARN_HOST_DEVICE bool find_media_observed(ActiveTurbidMedia* observation, float t_near = 0.0f) {
        if (observation == nullptr) return find_media(t_near);
        ActiveTurbidMedia found;
        if (tables->media_count > 0) {
            const uint32_t code = query->media_containing(origin, direction, t_near, found);
            if (code != 0) {
                fault = code;
                return false;
            }
        }
        if (!observe_media(*observation, found)) return false;
        active = found;
        media_owed = false;
        return true;
    }

    // Through the tile wall where the ray leaves the tile onto the opposite
    // wall, going on from there (crossing_start), with the media found past
    // the boundaries that ray skips (merged into `observation` when given):
    // a medium whose boundary lies on the wall is left there unless it goes
    // on across it. False when the media cannot be found (`fault` set), the
    // observation set is full, or the query's stop word ends the walk here
    // (`stopped` set, no look-up made).
    TARN_HOST_DEVICE bool wrap(const TileExit& exit, ActiveTurbidMedia* observation = nullptr) {
        wrap_onto_opposite_wall(origin, direction, exit.axis, exit.t, tables->tile_width, tables->tile_height);
        start = crossing_start();
        ++wraps;
        if constexpr (kLeaves) {
            this->travelled += exit.t;
            this->own_tile = false;
        }
        if (query->walk_stop().ends_walk(wraps)) {
            stopped = true;
            return false;
        }
        return find_media_observed(observation, look_back());
    }

    // Across the boundary of a boundary segment: its medium toggles and the
    // walk goes on from the hit (crossing_start). False when a ninth medium
    // would be entered.
    TARN_HOST_DEVICE bool cross(const Segment& s) { return cross(s.medium, s.hit.instance_id, s.hit.position); }
    // The same for the boundary of `medium` hit at `point` on instance `key`.
    TARN_HOST_DEVICE bool cross(int32_t medium, int32_t key, const float3& point) {
        if (!active.toggle(medium, key)) return false;
        if constexpr (kLeaves) this->travelled += length(point - origin);
        origin = point;
        start = crossing_start();
        crossed_medium = medium;
        crossed_key = key;
        return true;
    }

    // Goes on from a collision at `p` along the walk's new direction, from
    // the point itself, where nothing lies. A collision at a segment's end
    // (collision_at_segment_end) that lies on a medium boundary within the
    // rounding of both (the first thing a ray along the direction from just
    // behind p meets, or else one looking back from p) leaves that boundary
    // as a surface is left: off its hit point by the point's rounding bound
    // along its normal, to the side the direction leaves by (ray_offset.h),
    // the media found there. A ray scattered back out through the boundary
    // it entered by then leaves the medium, and one scattered inward stays in
    // it, on every tracer, where one tracer met that boundary at distance 0
    // and another kept the light among the leaves. (Next to a surface the
    // walk stays on p.) False with `fault` set when the media cannot be
    // found.
    TARN_HOST_DEVICE bool leave_collision(const float3& p, bool at_segment_end) {
        origin = p;
        start = kOffsetRayStart;
        if (!at_segment_end) return true;
        const float bound = surface_error(abs3(p), direction);
        const float3 behind = offset_ray_origin(p, bound, direction, -1.0f * direction);
        backend::RayHit hit = query->trace(behind, direction, 0.0f, false);
        // Along a grazing direction the step behind p moves it off the
        // boundary by less than p's own rounding: p may still lie past it,
        // and the boundary is met looking back from p.
        if (!hit.hit || !within_rounding_of(hit, p)) hit = query->trace(p, -1.0f * direction, 0.0f, false);
        if (!hit.hit || tables->medium_of_material(hit.material_id) < 0 || !within_rounding_of(hit, p)) return true;
        origin = offset_ray_origin(hit.position, hit.position_error, hit.geometric_normal, direction);
        return find_media();
    }

    // Goes on from the point off a surface (ray_offset.h) that the origin now
    // holds, along the walk's new direction, having left the surface point p
    // of unit normal n: the next segment counts the media from the surface's
    // plane (medium_lead_in.h).
    TARN_HOST_DEVICE void leave_surface(const float3& p, const float3& n) {
        start = kOffsetRayStart;
        lead_in = medium_lead_in(p, origin, n, direction);
    }

    // Whether p lies on the hit's surface within the rounding of both.
    TARN_HOST_DEVICE static bool within_rounding_of(const backend::RayHit& hit, const float3& p) {
        const float3 n = hit.geometric_normal;
        return fabsf(dot(p - hit.position, n)) <= hit.position_error + surface_error(abs3(p), n);
    }

    // Across a boundary by finding the media again from just past its hit
    // point, the boundary behind (homogeneous media). False with `fault` set
    // when the query fails.
    TARN_HOST_DEVICE bool reenter(const Segment& s) {
        if constexpr (kLeaves) this->travelled += s.hit.t;
        origin = s.hit.position;
        start = restart;
        return find_media(look_back());
    }

    // A new origin that a step off a scattering event pushed across a tile
    // wall (the tile exit only sees walls ahead of a ray, so the walk would
    // leave the tile unwrapped) moves back by one tile while the walk may
    // still wrap, and the media are found there again (merged into
    // `observation` when given): the media behind the wall need not continue
    // across it. A walk whose wraps are used up leaves the tile. True when it
    // moved; `fault` tells a failed look-up.
    TARN_HOST_DEVICE bool move_back_into_tile(ActiveTurbidMedia* observation = nullptr) {
        const float w = tables->tile_width, h = tables->tile_height;
        if (!tables->tiled() || wraps >= tables->num_repetitions) return false;
        bool moved = true;
        if (origin.x < 0.0f) origin.x += w;
        else if (origin.x > w) origin.x -= w;
        else moved = false;
        if (origin.y < 0.0f) origin.y += h;
        else if (origin.y > h) origin.y -= h;
        else if (!moved) return false;
        find_media_observed(observation);
        return true;
    }
};

// How a straight walk ended.
enum class WalkEnd : uint8_t {
    left_scene,    // an open end
    stopped,       // the visitor ended it, or the stop word at a wrap
    blocked_open,  // an open end inside media of positive extinction, for an opaque open end
    set_full,      // a ninth medium would have been entered
    exhausted,     // kMaxWalkSegments used up
    fault,         // a media look-up failed (the walk's `fault`)
};

// Walks straight on from the walk's state, segment by segment, within the
// segment budget. The visitor says what happens along and at the end of a
// segment:
//   float extinction(TurbidWalk&)         combined extinction of the active media (only called with some);
//                                         may set the walk's fault
//   bool pass(const TurbidWalk&, const Segment&, float sigma)
//                                         along the segment (not called for a transparent open end);
//                                         false ends the walk
//   bool cross(TurbidWalk&, const Segment&)   at a boundary end; false: the set is full (or the walk's fault)
//   bool surface(TurbidWalk&, const Segment&) at a surface end; false ends the walk
template <class Query, class Visitor>
TARN_HOST_DEVICE WalkEnd walk_straight(TurbidWalk<Query>& w, Visitor& visit) {
    while (w.segments < kMaxWalkSegments) {
        const Segment s = w.next();
        const float sigma = w.active.count > 0 ? visit.extinction(w) : 0.0f;
        if (w.fault != 0) return WalkEnd::fault;
        if (s.end == SegmentEnd::open) {
            if (w.rules.open_end == OpenEnd::transparent) return WalkEnd::left_scene;
            if (sigma > 0.0f) return WalkEnd::blocked_open;
        }
        if (!visit.pass(w, s, sigma)) return WalkEnd::stopped;
        switch (s.end) {
            case SegmentEnd::open: return WalkEnd::left_scene;
            case SegmentEnd::tile_exit:
                if (!w.wrap(s.exit)) return w.stopped ? WalkEnd::stopped : WalkEnd::fault;
                break;
            case SegmentEnd::boundary:
                if (!visit.cross(w, s)) return w.fault != 0 ? WalkEnd::fault : WalkEnd::set_full;
                break;
            case SegmentEnd::surface:
                if (!visit.surface(w, s)) return w.fault != 0 ? WalkEnd::fault : WalkEnd::stopped;
                break;
        }
    }
    return WalkEnd::exhausted;
}

}  // namespace tarn::transport
