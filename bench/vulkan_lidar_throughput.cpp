// LiDAR on the machine's Vulkan device (lavapipe in CI) beside the CPU module
// on the same two-layer leaf canopy and pulses, in the same run: pulse-samples
// per second (pulses x footprint samples; one sample per pulse in direct
// mode) in waveform and direct mode. Times are the best of three runs after a
// warm-up run, which also creates the pipelines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "common/lidar/lidar_pulse_footprint.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_simulation.h"
#include "tests/cpp/vulkan/lidar/lidar_scenes.h"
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
    vulkan_test::build_leaf_canopy(gpu_scene);
    vulkan_test::build_leaf_canopy(cpu_scene);

    vulkan_test::LidarPulses pulses;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pulses.add({-3.0f + 0.4f * static_cast<float>(x), -3.0f + 0.4f * static_cast<float>(y), 12.0f},
                       {0.01f * static_cast<float>(x % 3), 0.0f, -1.0f});
    std::printf("LiDAR, two-layer leaf canopy, %zu pulses: device %s\n", pulses.times.size(),
                context.device_info().name.c_str());
    std::printf("%-10s%12s%22s%20s%18s\n", "mode", "samples", "Vulkan samples/s", "CPU samples/s",
                "Vulkan/CPU time");
    for (const bool direct : {false, true}) {
        requests::LidarRequest r = pulses.request(direct);
        r.beam_samples_per_dim = 10;
        r.beam_half_angle_rad = 0.01f;
        r.max_range = 20.0f;
        r.num_wavelengths = 2;
        r.num_threads = 0;
        const double samples = static_cast<double>(r.num_pulses) *
                               static_cast<double>(lidar::lidar_pulse::compile(r.beam_samples_per_dim, direct)
                                                       .weights.size());
        const double gpu = best_time([&] { gpu_scene.simulate_lidar(r); });
        const double cpu = best_time([&] { embree::simulate_lidar(cpu_scene, r); });
        std::printf("%-10s%12.0f%22.3e%20.3e%18.2f\n", direct ? "direct" : "waveform", samples, samples / gpu,
                    samples / cpu, gpu / cpu);
    }
    return 0;
}
