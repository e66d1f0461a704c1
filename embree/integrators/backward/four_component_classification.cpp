/*
 * Sorts the samples of each pixel into sunlit or shaded soil and vegetation, and stores the shares
 * and a label. The request and the memory are checked before the arrays are made; then worker
 * threads draw image tiles from an atomic counter and classify their pixels through SceneQuery.
 * Workers share the rays and the classifier but write only to their own pixels, so the arrays need
 * no lock.
 */
#include "embree/integrators/backward/four_component_classification.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/periodic_ray_entry.h"
#include "common/sampling/ray_offset.h"
#include "common/sensors/four_component_frame.h"
#include "common/transport/four_component_sample.h"
#include "common/validation/requests/optical_request_checks.h"
#include "common/validation/value_rules.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/integrators/shared/image_tiles.h"
#include "embree/integrators/shared/worker_team.h"

namespace tarn::embree {
namespace {

// The scene's queries as the classifier makes them.
struct SceneQuery {
    // Both references must outlive the query; `sun` is bound to the classifier's own vector below.
    const SceneRays& rays;
    const float3& sun;
    backend::RayHit closest(const float3& o, const float3& d) const {
        return rays.trace_ray(o, d, kRayTMin, kRayTMax, false);
    }
    // From the hit point, skipping the triangle it leaves (surface_departure.h).
    bool sun_blocked(const backend::RayHit& hit) const { return rays.shadow_transmittance(sun, surface_departure(hit)); }
};

}  // namespace

results::FourComponentResult simulate_four_component(const EmbreeSceneManager& scene,
                                            const requests::FourComponentRequest& request) {
    SceneRays rays = scene.rays("four-component classification");
    const backend::SensorData& sensor = scene.sensor();
    validation::check_four_component_request(request, scene.num_instances());
    const int32_t num_samples = request.num_samples, terrain_instance_id = request.terrain_instance_id;
    const int32_t num_threads = request.num_threads;
    require_thread_count(num_threads);
    // Counts one label byte and four floats per pixel, 17 bytes with 4-byte floats, so 1000 by
    // 1000 pixels need 17000000. Negative sizes become 0 first, since the cast to uint64_t would
    // turn them into huge values.
    backend::require_allocation("four-component images",
                                backend::checked_product("four-component images",
                                                         {static_cast<uint64_t>(std::max(sensor.width, 0)),
                                                          static_cast<uint64_t>(std::max(sensor.height, 0))}),
                                sizeof(uint8_t) + 4 * sizeof(float));
    results::FourComponentResult r;
    r.width = sensor.width;
    r.height = sensor.height;
    r.execution =
        cpu_execution_record(backend::ExecutionWorkflow::four_component_classification, "embree.cpu.four_component");
    // An empty sensor leaves here with empty arrays but with its execution record filled in.
    if (r.width <= 0 || r.height <= 0) return r;
    const std::size_t pixels = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
    r.labels.assign(pixels, 0);
    r.fractions.assign(pixels * 4, 0.0f);

    const transport::FourComponentClassifier k = transport::make_four_component_classifier(
        backend::four_component_frame(sensor, scene.emitter().direction, scene.repetition(), scene.bounds().min_z,
                                      scene.bounds().max_z, num_samples, terrain_instance_id));
    const SceneQuery query{rays, k.sun};

    // Tiles are handed out through one counter; each pixel's stream makes the
    // result independent of which worker takes it.
    const int threads = resolve_thread_count(num_threads);
    const ImageTiles tiles(r.width, r.height, threads);
    std::atomic<int32_t> next_tile{0};
    WorkerTeam team;
    // The query holds `rays` by reference, so a stop set now still reaches it, but it has to be
    // set before the workers start.
    rays.set_walk_stop(WalkStop(&team.stop));  // a sun along the tiles may cross 2**31 - 1 of them
    team.run(std::min(threads, tiles.count), [&](int) {
        // Each fetch_add returns a different tile number, so no two workers get the same tile. The
        // counter may end above tiles.count, as a worker that runs out has drawn one number too
        // many.
        for (int32_t tile = next_tile.fetch_add(1); tile < tiles.count && !team.stop.load(std::memory_order_relaxed);
             tile = next_tile.fetch_add(1)) {
            tiles.for_each_pixel(tile, [&](int32_t x, int32_t y) {
                // Row by row: in an image 100 wide, x 5 and y 2 give p 205, with the shares in
                // fractions 820 to 823.
                const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) + x;
                // The callback carries the stop flag into the pixel, because the loop test above
                // sees it only between tiles.
                transport::classify_four_component_pixel(k, query, x, y, r.labels[p], &r.fractions[p * 4], [&] {
                    return team.stop.load(std::memory_order_relaxed);
                });
            });
        }
    });
    return r;
}

}  // namespace tarn::embree
