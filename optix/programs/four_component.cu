// Module "four_component": one launch index per sensor pixel, classified by
// the CPU's rule over the device's queries. A launch cut into batches holds
// a box of pixels from launch_origin and the samples [sample_offset,
// sample_offset + pass_samples) of each; a pixel's progress between its
// batches lies at the head of its hit slot. pass_samples 0: every sample.
#include "common/sampling/periodic_shadow_walk.h"
#include "common/sampling/surface_departure.h"
#include "common/transport/four_component_sample.h"
#include "optix/programs/device_api.h"
#include "optix/programs/launch_batch_index.h"
#include "optix/programs/optix_ray_query.h"

namespace tarn::optix::programs {
namespace {

// The classifier's queries: the closest hit, and the sun's way through the
// scene and its periodic copies.
struct FourComponentQuery {
    OptixRayQuery rays;
    RepetitionSettings tile;
    float3 sun;
    float bottom, top;  // the scene's heights
    WalkStop walk_stop;

    TARN_HOST_DEVICE backend::RayHit closest(const float3& o, const float3& d) const {
        return rays.closest(o, d, kRayTMin, kRayTMax);
    }
    // From the hit point, skipping the triangle it leaves (surface_departure.h).
    TARN_HOST_DEVICE bool sun_blocked(const backend::RayHit& hit) const {
        const SurfaceDeparture from = surface_departure(hit);
        return periodic_shadow_walk(tile, bottom, top, sun, from.position, DepartingShadow<OptixRayQuery>{rays, from, sun},
                                    walk_stop);
    }
};

TARN_HOST_DEVICE bool never_stop() { return false; }

// The bytes of a pixel's hit slot (the driver's per-pixel scratch).
constexpr std::size_t kFourComponentHitBytes = 112;
static_assert(sizeof(transport::FourComponentProgress) <= kFourComponentHitBytes);

TARN_HOST_DEVICE void classify_launch_pixel() {
    const LaunchParams& p = device::launch_params();
    const SceneData& s = p.scene;
    RepetitionSettings tile;
    tile.num_repetitions = s.repetitions;
    tile.scene_x_size = s.scene_size_x;
    tile.scene_y_size = s.scene_size_y;
    // The emitter's direction as set (zero without an emitter, as on the CPU).
    float3 sun{};
    if (s.emitter != 0 && s.emitter_count > 0) {
        const auto* e = reinterpret_cast<const EmitterData*>(s.emitter);
        sun = {e->direction[0], e->direction[1], e->direction[2]};
    }
    const transport::FourComponentClassifier k = transport::make_four_component_classifier(
        backend::four_component_frame(s.sensor, sun, tile, s.scene_min[2], s.scene_max[2], p.four_component_samples,
                                      p.terrain_instance));
    const FourComponentQuery query{{s.traversable}, tile, k.sun, k.f.bottom, k.f.top, launch_walk_stop(p)};
    const unsigned x = grid_index_x(p), y = grid_index_y(p);
    if (x >= static_cast<unsigned>(k.f.width) || y >= static_cast<unsigned>(k.f.height)) return;
    const std::size_t pixel = static_cast<std::size_t>(y) * static_cast<std::size_t>(k.f.width) + x;
    auto* labels = reinterpret_cast<std::uint8_t*>(p.four_component_results[0]);
    auto* fractions = reinterpret_cast<float*>(p.four_component_results[1]);
    const bool cut = p.pass_samples > 0;
    const std::int32_t first = cut ? p.sample_offset : 0;
    const std::int32_t end = cut ? p.sample_offset + p.pass_samples : k.f.num_samples;
    if (end >= k.f.num_samples) {
        labels[pixel] = 0;
        for (int c = 0; c < 4; ++c) fractions[pixel * 4 + c] = 0.0f;
    }
    auto* progress = p.hits != 0 ? reinterpret_cast<transport::FourComponentProgress*>(
                                       reinterpret_cast<unsigned char*>(p.hits) + pixel * kFourComponentHitBytes)
                                 : nullptr;
    transport::classify_four_component_samples(k, query, static_cast<int32_t>(x), static_cast<int32_t>(y), first, end,
                                               progress, labels[pixel], &fractions[pixel * 4], never_stop);
}

}  // namespace
}  // namespace tarn::optix::programs

TARN_OPTIX_PROGRAM(raygen, four_component) { tarn::optix::programs::classify_launch_pixel(); }

