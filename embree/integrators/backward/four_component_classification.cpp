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
#include "common/validation/requests/optical_request_checks.h"
#include "common/validation/value_rules.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/image_tiles.h"
#include "embree/integrators/shared/worker_team.h"

namespace tarn::embree {
namespace {

enum Component : int { sunlit_soil = 0, sunlit_leaf = 1, shaded_soil = 2, shaded_leaf = 3 };

struct Classifier {
    const EmbreeSceneManager* scene = nullptr;
    backend::FourComponentFrame f;
    float3 view{0.0f, 0.0f, -1.0f};
    bool view_valid = false;  // a camera whose third axis is zero sees nothing
    float3 sun{0.0f, 0.0f, 1.0f};
    bool tiled = false;

    // The component a camera ray sees, or -1 when it sees nothing.
    int sample(float sx, float sy) const {
        const float* m = f.camera;
        float3 origin{m[0] * sx + m[1] * sy + m[3], m[4] * sx + m[5] * sy + m[7], m[8] * sx + m[9] * sy + m[11]};
        if (tiled) enter_periodic_tile(origin, view, f.tile_x, f.tile_y, f.top);
        const backend::RayHit hit = scene->trace_ray(origin, view, kRayTMin, kRayTMax, false);
        if (!hit.hit) return -1;
        const bool soil = f.terrain_instance_id >= 0 && hit.instance_id == f.terrain_instance_id;
        // The seen side faces the camera; turned away from the sun it lies in its own shade.
        const float3 n = hit.geometric_normal;
        const bool lit =
            dot(n, sun) > 0.0f && !scene->shadow_transmittance(sun, offset_ray_origin(hit.position, n, sun));
        return lit ? (soil ? sunlit_soil : sunlit_leaf) : (soil ? shaded_soil : shaded_leaf);
    }

    // Stops early (the result is then dropped) when `stop` is set.
    void classify(int32_t x, int32_t y, uint8_t& label, float* fractions, const std::atomic<bool>& stop) const {
        const auto pixel = static_cast<uint64_t>(y) * static_cast<uint64_t>(f.width) + static_cast<uint64_t>(x);
        RNG rng = pixel_stream(pixel, 0);
        int32_t count[4] = {0, 0, 0, 0};
        int32_t hits = 0;
        for (int32_t s = 0; s < f.num_samples && !stop.load(std::memory_order_relaxed); ++s) {
            const float u1 = rng.next_float(), u2 = rng.next_float();
            if (!view_valid) continue;
            const float sx = ((static_cast<float>(x) + u1) / static_cast<float>(f.width) - 0.5f) * f.ortho_width;
            const float sy = ((static_cast<float>(y) + u2) / static_cast<float>(f.height) - 0.5f) * f.ortho_height;
            const int c = sample(sx, sy);
            if (c < 0) continue;
            ++count[c];
            ++hits;
        }
        if (hits == 0) return;  // label 0, fractions 0
        int best = 0;  // ties go to the lower component
        for (int c = 1; c < 4; ++c)
            if (count[c] > count[best]) best = c;
        label = static_cast<uint8_t>(best + 1);
        const float share = 1.0f / static_cast<float>(f.num_samples);
        for (int c = 0; c < 4; ++c) fractions[c] = static_cast<float>(count[c]) * share;
    }
};

}  // namespace

results::FourComponentResult simulate_four_component(const EmbreeSceneManager& scene,
                                            const requests::FourComponentRequest& request) {
    const backend::SensorData& sensor = scene.sensor();
    validation::check_four_component_request(request, sensor, scene.num_instances());
    const int32_t num_samples = request.num_samples, terrain_instance_id = request.terrain_instance_id;
    const int32_t num_threads = request.num_threads;
    require_thread_count(num_threads);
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
    if (r.width <= 0 || r.height <= 0) return r;
    const std::size_t pixels = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
    r.labels.assign(pixels, 0);
    r.fractions.assign(pixels * 4, 0.0f);

    Classifier k;
    k.scene = &scene;
    k.f = backend::four_component_frame(sensor, scene.emitter().direction, scene.repetition(), scene.bounds().max_z,
                                        num_samples, terrain_instance_id);
    const float* m = k.f.camera;
    k.view = normalized({-m[2], -m[6], -m[10]});
    k.view_valid = dot(k.view, k.view) > 0.5f;  // false for a zero axis
    k.sun = normalized(k.f.sun);
    k.tiled = k.f.repetitions > 0 && k.f.tile_x > 0.0f && k.f.tile_y > 0.0f;

    // Tiles are handed out through one counter; each pixel's stream makes the
    // result independent of which worker takes it.
    const int threads = resolve_thread_count(num_threads);
    const ImageTiles tiles(r.width, r.height, threads);
    std::atomic<int32_t> next_tile{0};
    WorkerTeam team;
    team.run(std::min(threads, tiles.count), [&](int) {
        for (int32_t tile = next_tile.fetch_add(1); tile < tiles.count && !team.stop.load(std::memory_order_relaxed);
             tile = next_tile.fetch_add(1)) {
            tiles.for_each_pixel(tile, [&](int32_t x, int32_t y) {
                const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) + x;
                k.classify(x, y, r.labels[p], &r.fractions[p * 4], team.stop);
            });
        }
    });
    return r;
}

}  // namespace tarn::embree
