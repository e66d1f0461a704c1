#pragma once
// One straight segment of a ray through a scene with turbid media and a
// periodic tile, without leaf collisions: where it ends (leaving the scene,
// leaving the tile, at a medium boundary or at a surface), how long it is,
// and the attenuation of the media active along it. The sun and radiation
// walks of the energy-balance and leaf renderers go segment by segment.

#include <cstdint>

#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/periodic_tiling.h"
#include "embree/media/active_turbid_media.h"

namespace tarn::embree {

class EmbreeSceneManager;

enum class SegmentEnd : uint8_t {
    open = 0,       // no hit and no tile exit: the ray leaves the scene
    tile_exit = 1,  // leaves the tile; the walk wraps to the opposite side
    surface = 2,    // a triangle that bounds no medium
    boundary = 3,   // a triangle of a turbid medium's boundary
};

inline constexpr float kOpenSegmentLength = 1e16f;

struct TurbidSegment {
    SegmentEnd end = SegmentEnd::open;
    float length = kOpenSegmentLength;
    backend::RayHit hit;
    int32_t medium = -1;  // medium behind a boundary hit
    TileExit exit;
};

// Classifies the segment from `origin` along `direction` after `wraps`
// wraps: the tile is crossed only while wraps is below the scene's
// repetition count. A surface wins a tie with the tile wall; a boundary
// within 0.0005 of it loses, so the walk wraps instead of toggling a medium
// it is leaving through the wall.
TurbidSegment classify_turbid_segment(const EmbreeSceneManager& scene, const float3& origin, const float3& direction,
                                      int32_t wraps);

// Combined extinction of the active media along `direction`; entries naming
// no medium add 0.
float active_extinction(const EmbreeSceneManager& scene, const ActiveTurbidMedia& active,
                        const float3& direction) noexcept;

// Moves `origin` through the tile wall of `segment` to the opposite side,
// 0.0002 past it.
void wrap_through_tile(const EmbreeSceneManager& scene, const TurbidSegment& segment, const float3& direction,
                       float3& origin) noexcept;

// The media containing a restarted origin; empty without media in the scene
// (no probe rays). Throws backend::TransportFailure as
// media_containing_origin does.
ActiveTurbidMedia media_at_restart(const EmbreeSceneManager& scene, const float3& origin, const float3& direction);

}  // namespace tarn::embree
