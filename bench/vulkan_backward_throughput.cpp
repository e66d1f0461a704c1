// The backward image on the machine's Vulkan device (lavapipe in CI) beside
// the CPU module on the same scenes, in the same run: samples per second
// (pixels x spp x bands) of a 64 x 64 image at 16 samples per pixel of the
// leaf canopy over the four surface models, in wavefront mode (no products)
// and ray-query mode (standard error), and of a periodic slab of turbid
// leaves; then BRF directions per second of the canopy (four directions,
// 16 samples per pixel). Times are the best of three runs after a warm-up
// run, which also creates the pipelines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "embree/integrators/backward/brf_renderer.h"
#include "tests/cpp/scenes/backward_scenes.h"
#include "tests/cpp/scenes/turbid_backward_scenes.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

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
    scene_test::build_canopy(gpu_scene);
    scene_test::build_canopy(cpu_scene);
    vulkan::VulkanSceneManager gpu_slab(context, TARN_BENCH_TRACE_SHADER);
    embree::EmbreeSceneManager cpu_slab;
    scene_test::build_leaf_slab(gpu_slab, true);
    scene_test::build_leaf_slab(cpu_slab, true);
    const backend::SensorData sensor = scene_test::nadir_camera(64, 64, 5, 5, 10, 10);
    for (auto* s : {&gpu_scene, &gpu_slab}) s->set_sensor(sensor);
    for (auto* s : {&cpu_scene, &cpu_slab}) s->set_sensor(sensor);
    constexpr int32_t kSpp = 16, kDepth = 8;
    const double samples = 64.0 * 64.0 * kSpp * cpu_scene.num_bands();
    std::printf("Backward image, 64 x 64 pixels, spp %d, %d bands: device %s\n", kSpp, cpu_scene.num_bands(),
                context.device_info().name.c_str());
    std::printf("%-22s%20s%18s%18s\n", "scene, mode", "Vulkan samples/s", "CPU samples/s", "Vulkan/CPU time");
    const auto row = [&](const char* name, vulkan::VulkanSceneManager& gpu_s, embree::EmbreeSceneManager& cpu_s,
                         bool products) {
        requests::BackwardRequest r;
        r.spp = kSpp;
        r.max_depth = kDepth;
        r.products.standard_error = products;
        const double gpu = best_time([&] { gpu_s.simulate_backward(kSpp, kDepth, r.products); });
        const double cpu = best_time([&] { embree::render_backward(cpu_s, r); });
        std::printf("%-22s%20.3e%18.3e%18.2f\n", name, samples / gpu, samples / cpu, gpu / cpu);
    };
    row("canopy, wavefront", gpu_scene, cpu_scene, false);
    row("canopy, ray query", gpu_scene, cpu_scene, true);
    row("turbid slab", gpu_slab, cpu_slab, false);

    const std::vector<float3> views = {{0, 0, 1}, {0.3f, 0.1f, 0.9f}, {-0.4f, 0.2f, 0.8f}, {0.1f, -0.5f, 0.7f}};
    std::vector<float> flat;
    for (const float3& v : views) flat.insert(flat.end(), {v.x, v.y, v.z});
    requests::BrfRequest brf;
    brf.directions = requests::vector_view(flat.data(), static_cast<int64_t>(flat.size()));
    brf.num_photons = static_cast<int64_t>(views.size()) * 1024 * kSpp;
    brf.max_depth = kDepth;
    const double gpu = best_time([&] { gpu_scene.simulate_brf(views, brf.num_photons, kDepth); });
    const double cpu = best_time([&] { embree::render_brf(cpu_scene, brf); });
    const double n = static_cast<double>(views.size());
    std::printf("BRF of the canopy, %zu directions, spp %d: Vulkan %.2f directions/s, CPU %.2f directions/s, "
                "Vulkan/CPU time %.2f\n",
                views.size(), kSpp, n / gpu, n / cpu, gpu / cpu);
    return 0;
}
