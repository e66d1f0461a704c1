/*
 * Follows a ray segment by segment and multiplies a running transmittance by the attenuation of
 * each stretch inside media. The set of active media decides the extinction, so it is toggled at
 * each boundary crossing and looked up again after a wrap into the next periodic tile.
 */
#include "embree/integrators/turbid_transmittance.h"

#include <cmath>

#include "common/geometry/vector_math.h"
#include "common/sampling/periodic_tiling.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/turbid_segment.h"

namespace tarn::embree {

float turbid_transmittance(const EmbreeSceneManager& scene, float3 origin, const float3& direction) {
    ActiveTurbidMedia active = media_at_restart(scene, origin, direction);
    float transmittance = 1.0f;
    int32_t wraps = 0;
    const SceneBounds& box = scene.bounds();
    for (int segment = 0; segment < 128; ++segment) {
        // Out of the media and above or below the scene, heading away: nothing
        // further attenuates, however many periodic tiles the ray would cross.
        if (active.count == 0 && leaves_scene_heights(origin, direction, box.min_z, box.max_z)) return transmittance;
        const TurbidSegment s = classify_turbid_segment(scene, origin, direction, wraps);
        if (s.end == SegmentEnd::open) return transmittance;
        if (s.end == SegmentEnd::surface) return 0.0f;
        if (active.count > 0 && s.length < 1e8f) {
            // With an extinction of 0.5 and a length of 2 the factor is exp(-1), about 0.37.
            transmittance *= std::exp(-active_extinction(scene, active, direction) * s.length);
            if (transmittance < 1e-6f) return 0.0f;
        }
        if (s.end == SegmentEnd::tile_exit) {
            wrap_through_tile(scene, s, direction, origin);
            active = media_at_restart(scene, origin, direction);
            ++wraps;
        } else {
            if (!active.toggle(s.medium, s.hit.instance_id)) return 0.0f;
            // The step past the boundary keeps the next segment from meeting the same crossing,
            // which would toggle the medium back.
            origin = s.hit.position + 0.0002f * direction;
        }
    }
    return 0.0f;
}

}  // namespace tarn::embree
