#pragma once
// The scene record as the shared backward sample start sees it in the
// device programs. No footprints on the device: neighbour rays are not
// traced, so texture look-ups use the hit point alone.

#include <cstdint>

#include "common/geometry/constants.h"
#include "common/transport/backward_sample_start.h"
#include "optix/programs/optix_ray_query.h"
#include "optix/scene/scene_records.h"

namespace tarn::optix::programs {

struct LaunchStartView {
    const SceneData& scene;
    OptixRayQuery query;

    TARN_HOST_DEVICE const backend::SensorData& sensor() const { return scene.sensor; }
    TARN_HOST_DEVICE float3 sun() const {
        return {scene.sun_direction[0], scene.sun_direction[1], scene.sun_direction[2]};
    }
    TARN_HOST_DEVICE float tile_width() const { return scene.scene_size_x; }
    TARN_HOST_DEVICE float tile_height() const { return scene.scene_size_y; }
    TARN_HOST_DEVICE float scene_max_z() const { return scene.scene_max[2]; }
    TARN_HOST_DEVICE int32_t periodic_crossings() const { return scene.repetitions; }
    TARN_HOST_DEVICE bool terrain_following() const { return scene.terrain_following != 0; }
    TARN_HOST_DEVICE void make_differentials(int32_t, int32_t, float, float, const transport::BackwardRay&,
                                             transport::BackwardDifferentials& out) const {
        out.valid = false;
    }
    TARN_HOST_DEVICE void follow_terrain(transport::BackwardRay& ray) const {
        transport::follow_terrain(ray, scene_max_z(), [&](const float3& probe, float& t) {
            const backend::RayHit h = query.closest(probe, {0.0f, 0.0f, -1.0f}, kRayTMin, kRayTMax);
            t = h.t;
            return h.hit;
        });
    }
};

}  // namespace tarn::optix::programs
