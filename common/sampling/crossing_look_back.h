#pragma once
// A tile wall or a medium boundary is no surface: a walk goes on from the
// point where it crossed one, and its next ray looks a little behind that
// point, so that it meets a surface lying there from either side. How far:
// 16 floats of the point's largest coordinate, so that the ray starts on the
// near side of such a surface however the point rounded, and at least a
// floor. A walk through media takes 16 floats of the scene's extent as its
// floor (look_back_floor), where the rounding of its triangles' hits lies
// wherever the point does: a fixed length there merged the boundaries of
// leaves within a tenth of a millimetre, a twentieth of a 2 mm tile. A walk
// between surfaces, whose queries past a wall ignore hits nearer than
// kRayTMin, takes that. vulkan/shaders/ray_geometry.glsl is its port.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/larger_number.h"
#include "common/geometry/vector_types.h"

namespace tarn {

inline constexpr float kLookBackResolution = 1.9073486328125e-6f;  // 2**-19: 16 floats of a coordinate

// The least look-back of a walk through media in a scene whose bounding
// box's longest side is `extent` (scene_box_extent).
TARN_HOST_DEVICE inline float look_back_floor(float extent) noexcept {
    return larger_number(kLookBackResolution * extent, 1e-30f);
}

TARN_HOST_DEVICE inline float crossing_look_back(const float3& p, float floor) noexcept {
    const float reach = larger_number(larger_number(fabsf(p.x), fabsf(p.y)), fabsf(p.z));
    return larger_number(floor, kLookBackResolution * reach);
}

TARN_HOST_DEVICE inline float crossing_look_back(const float3& p) noexcept { return crossing_look_back(p, kRayTMin); }

// How near the wall a ray from o along d leaves the tile by, t along it,
// what lies on that wall ties with it: as far as a walk that comes in
// through a wall looks back past it (with that walk's `floor`). A surface
// within this past the wall is met in the tile; a medium's boundary within
// this before it is left through the wall.
TARN_HOST_DEVICE inline float tile_exit_tie(const float3& o, const float3& d, float t, float floor = kRayTMin) noexcept {
    return crossing_look_back(float3{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z}, floor);
}

// How near the wall a medium boundary loses the tie to it (the tie at the
// wall, tile_exit_tie): half of it. The ray after the wrap looks back past
// the wall by at least that much again, though its look-back may be the
// shorter (the wall's own coordinate, often the point's largest, is 0 on the
// other side), so that a surface level with that boundary (a ground under a
// slab of leaves) is met from there. At the whole tie such a ground 10 km up
// lay on the start of that ray one time in ten thousand, and the walk went on
// under it.
TARN_HOST_DEVICE inline float boundary_wall_tie(float tie) noexcept { return 0.5f * tie; }

}  // namespace tarn
