/*
 * Cuts a ray walk through turbid media into straight pieces and prepares the restart after each. A
 * walk classifies the piece at its current origin, attenuates over its length with the summed
 * extinction of the active media and, after a tile exit, moves the origin through the wall and
 * looks up the media around it. No state is kept between calls: the wrap count, origin and active
 * set belong to the caller.
 */
#include "embree/integrators/turbid_segment.h"

#include <algorithm>
#include <cstddef>

#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

TurbidSegment classify_turbid_segment(const EmbreeSceneManager& scene, const float3& origin, const float3& direction,
                                      int32_t wraps) {
    TurbidSegment s;
    s.hit = scene.trace_ray(origin, direction, 1e-4f, 1e30f, false);
    const RepetitionSettings& tile = scene.repetition();
    s.exit = periodic_tile_exit(origin, direction, tile.scene_x_size, tile.scene_y_size);
    const bool tiling = wraps < tile.num_repetitions && s.exit.axis >= 0;
    if (!s.hit.hit) {
        if (tiling) {
            s.end = SegmentEnd::tile_exit;
            s.length = s.exit.t;
        }
        // With neither a hit nor a usable wall the defaults stand: open end, length 1e16, medium
        // -1.
        return s;
    }
    if (tiling && s.hit.t > s.exit.t) {
        s.end = SegmentEnd::tile_exit;
        s.length = s.exit.t;
        return s;
    }
    s.medium = scene.medium_of_material(s.hit.material_id);
    if (s.medium < 0) {
        s.end = SegmentEnd::surface;
        // With the wall at 10, a boundary at 9.9996 gives 10.0001 and ends as a tile exit of
        // length 9.9996; one at 9.99 remains a boundary.
        s.length = s.hit.t;
    } else if (tiling && s.hit.t + 0.0005f >= s.exit.t) {
        s.end = SegmentEnd::tile_exit;
        s.length = std::min(s.hit.t, s.exit.t);
    } else {
        s.end = SegmentEnd::boundary;
        s.length = s.hit.t;
    }
    return s;
}

float active_extinction(const EmbreeSceneManager& scene, const ActiveTurbidMedia& active,
                        const float3& direction) noexcept {
    const auto& media = scene.optical_turbid_media();
    float sigma = 0.0f;
    for (int32_t k = 0; k < active.count; ++k) {
        const int32_t id = active.medium_ids[k];
        if (id >= 0 && static_cast<std::size_t>(id) < media.size())
            sigma += medium_extinction(media[static_cast<std::size_t>(id)], direction.z);
    }
    return sigma;
}

void wrap_through_tile(const EmbreeSceneManager& scene, const TurbidSegment& segment, const float3& direction,
                       float3& origin) noexcept {
    const RepetitionSettings& tile = scene.repetition();
    wrap_periodic_position(origin, direction, segment.exit.axis, segment.exit.t, tile.scene_x_size,
                           tile.scene_y_size);
    // Without this step the origin would lie on the wall itself, where rounding decides its side.
    origin = origin + 0.0002f * direction;
}

ActiveTurbidMedia media_at_restart(const EmbreeSceneManager& scene, const float3& origin, const float3& direction) {
    if (scene.optical_turbid_media().empty()) return {};
    return media_containing_origin(scene, origin, direction, 0.0f);
}

}  // namespace tarn::embree
