#pragma once
// Where a walk's skipping ray starts, e = crossing_look_back behind the point
// p where it crossed a tile wall or a medium boundary along d. Where that
// look-back climbs less than two floats of p's height (a grazing ray far up:
// 10 km up, within 7 degrees of the horizon), the start rounds onto p's
// height, and a ground lying level with p (under a slab of leaves the walk
// has just left through its bottom) is under the ray's start, where a tracer
// does not see it: the walk fell through the ground. The start's height then
// moves two floats against the climb (wall_height_behind_climb), which puts
// such a ground ahead of it; the medium boundaries the ray passes over are
// those a ray on the line would (off_line_skips), and the one crossed at p,
// which rounding may put further along the line, by its plane; what the ray
// meets lies along the walk's own line where line_distance says.
// vulkan/shaders/ray_geometry.glsl is its port.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/periodic_tiling.h"

namespace tarn {

struct SkipStart {
    float3 start;
    float plane_reach = -1.0f;  // below 0: the start is on the ray, and no plane is taken for the crossing's
    float lift = 0.0f;          // how far the start's height moved off the ray
};

// How near the crossing p the plane of what a walk meets passes for it to
// lie at p, the walk's look-back there being e: 2 floats of the larger of
// p's largest coordinate and the scene's extent, the rounding of a point
// met on a triangle.
TARN_HOST_DEVICE inline float crossing_plane_reach(float e) noexcept { return 0.125f * e; }

TARN_HOST_DEVICE inline SkipStart skip_start(const float3& p, const float3& d, float e) noexcept {
    SkipStart s{p - e * d};
    if (e > 0.0f && climbs_under_two_floats(p, d, e)) {
        const float on_ray = s.start.z;
        s.start.z = wall_height_behind_climb(on_ray, d.z);
        s.lift = s.start.z - on_ray;
        s.plane_reach = crossing_plane_reach(e);
    }
    return s;
}

// The distance along the walk's own line from the crossing to the plane (unit
// normal n) of a hit that the ray from a start lifted by `lift` met `t` from
// the crossing: the lifted ray meets a plane across it n.z lift / (n . d)
// further on (a ground 10 km up, 86 degrees from the zenith, 28 mm further:
// the leaves on a walk's way counted that much more at each crossing);
// line_distance never more than t, nor below 0.
TARN_HOST_DEVICE inline float line_offset_distance(float t, const float3& n, const float3& d, float lift) noexcept {
    const float across = dot(n, d);
    return across != 0.0f ? t + n.z * lift / across : t;
}

TARN_HOST_DEVICE inline float line_distance(float t, const float3& n, const float3& d, float lift) noexcept {
    const float line = line_offset_distance(t, n, d, lift);
    return line > 0.0f ? (line < t ? line : t) : 0.0f;
}

// Whether the plane through q with unit normal n passes within `reach` of p.
TARN_HOST_DEVICE inline bool on_crossing_plane(const float3& n, const float3& q, const float3& p, float reach) noexcept {
    return fabsf(dot(n, p - q)) <= reach;
}

// Whether a skipping ray from the start `s` off the line through the
// crossing p (look-back e) passes over a medium boundary it meets t from
// that start, unit normal n: one within 2 e of the start along the walk's
// own line (the window of a ray on its line, which the look-up of the media
// around a wall point shares), or, where p lies on a boundary the walk
// crossed (`on_boundary`), one through p, which rounding may put further
// along the line (only there: a wall point 2 floats over a slab's top, 10 km
// up, took the top to lie at it, and the walk went into the leaves
// uncounted).
TARN_HOST_DEVICE inline bool off_line_skips(const SkipStart& s, const float3& p, const float3& d, float e, float t,
                                            const float3& n, bool on_boundary) noexcept {
    return line_offset_distance(t, n, d, s.lift) < 2.0f * e ||
           (on_boundary && on_crossing_plane(n, s.start + t * d, p, s.plane_reach));
}

}  // namespace tarn
