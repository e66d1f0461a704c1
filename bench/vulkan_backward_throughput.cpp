// The backward image on the machine's Vulkan device (lavapipe in CI) beside
// the CPU module on the same leaf canopy over the four surface models, in the
// same run: samples per second (pixels x spp x bands) of a 64 x 64 image at
// 16 samples per pixel, in wavefront mode (no products) and ray-query mode
// (standard error). Times are the best of three runs after a warm-up run,
// which also creates the pipelines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "tests/cpp/vulkan/backward/backward_scenes.h"
#include "vulkan/vulkan_context.h"
#include "vulkan/vulkan_scene_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

double best_time(const std::function<void()>& run) {
    run();
    double best = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    using namespace tarn;
    vulkan::VulkanContext context(0, "");
    vulkan::VulkanSceneManager gpu_scene(context, TARN_BENCH_TRACE_SHADER);
    embree::EmbreeSceneManager cpu_scene;
    vulkan_test::build_canopy(gpu_scene);
    vulkan_test::build_canopy(cpu_scene);
    const backend::SensorData sensor = vulkan_test::nadir_camera(64, 64, 5, 5, 10, 10);
    gpu_scene.set_sensor(sensor);
    cpu_scene.set_sensor(sensor);
    constexpr int32_t kSpp = 16, kDepth = 8;
    const double samples = 64.0 * 64.0 * kSpp * cpu_scene.num_bands();
    std::printf("Backward image, leaf canopy, 64 x 64 pixels, spp %d, %d bands: device %s\n", kSpp,
                cpu_scene.num_bands(), context.device_info().name.c_str());
    std::printf("%-12s%22s%20s%18s\n", "mode", "Vulkan samples/s", "CPU samples/s", "Vulkan/CPU time");
    for (const bool products : {false, true}) {
        requests::BackwardRequest r;
        r.spp = kSpp;
        r.max_depth = kDepth;
        r.products.standard_error = products;
        const double gpu = best_time([&] { gpu_scene.simulate_backward(kSpp, kDepth, r.products); });
        const double cpu = best_time([&] { embree::render_backward(cpu_scene, r); });
        std::printf("%-12s%22.3e%20.3e%18.2f\n", products ? "ray query" : "wavefront", samples / gpu, samples / cpu,
                    gpu / cpu);
    }
    return 0;
}
