// LiDAR on the machine's Vulkan device (lavapipe in CI) beside the CPU module
// on the same two-layer leaf canopy and pulses, in the same run: pulse-samples
// per second (pulses x footprint samples; one sample per pulse in direct
// mode) in waveform and direct mode. Then microwave rays per second (Vulkan
// only: the pass has no processor form) over soil under a vegetation volume
// with trunks, active and passive. Times are the best of three runs after a
// warm-up run, which also creates the pipelines.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "common/lidar/lidar_pulse_footprint.h"
#include "embree/embree_scene_manager.h"
#include "embree/lidar/lidar_simulation.h"
#include "tests/cpp/vulkan/passes/lidar/lidar_scenes.h"
#include "vulkan/passes/microwave/microwave_wavefront.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

// Calls `run` four times in all and returns the smallest of the last three times, in seconds. The
// callable has to do the same work on each call, because whatever state it leaves carries over
// into the next one.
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

// Soil (material 0) under a 20 m vegetation block (1) holding a 4 x 4 grid
// of trunks (2), with tables of made-up constant rows.
void microwave_rays_per_second(tarn::vulkan::VulkanContext& context) {
    using namespace tarn;
    vulkan::VulkanSceneManager scene(context, TARN_BENCH_TRACE_SHADER);
    // With one band, the lists given to the next two calls hold one value each.
    scene.set_num_bands(1);
    scene.upload_spectral_params({0.5f});
    scene.set_thermal_mode(false, {905.0f});
    // The three rows are identical; only the index differs. The meshes below refer to it, and
    // `r.material_map` holds one entry for each.
    for (int m = 0; m < 3; ++m)
        scene.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    scene.add_instance(vulkan_test::add_tilted_square(scene, 0.0f, 20.0f, 0.0f, 0), 0, 0, 0, 1);
    // The block spans z from 1 to 6 and the trunks 0 to 5, so each trunk shows one unit of bare
    // stem under the block, ends inside it, and shares no horizontal face with it.
    scene.add_instance(vulkan_test::add_box(scene, {-10, -10, 1}, {10, 10, 6}, 1), 0, 0, 0, 1);
    const int32_t trunk = vulkan_test::add_box(scene, {-0.2f, -0.2f, 0}, {0.2f, 0.2f, 5}, 2);
    // One trunk mesh is placed sixteen times: k % 4 picks the x position and the integer quotient
    // k / 4 the y position. For k = 6 that is column 2, row 1, so (2.5, -2.5). The outermost
    // trunks stand at 7.5, inside the block's 10.
    for (int k = 0; k < 16; ++k)
        scene.add_instance(trunk, -7.5f + 5.0f * static_cast<float>(k % 4), -7.5f + 5.0f * static_cast<float>(k / 4),
                           0, 1);
    scene.build();

    constexpr int kNodes = 16;
    vulkan::MicrowaveWavefrontRequest r;
    r.air_temperature = 290.0f;
    r.atmosphere_tau = 0.01f;
    r.soil_count = r.vegetation_count = r.trunk_count = 1;
    // Has to equal the number of rows the loop below appends to each table.
    r.response_table_size = kNodes;
    r.material_map = {0, 1, 2};
    // Repeating one row gives constant tables: 16 x 4 = 64 floats where a row has four values, 16
    // x 2 = 32 where it has two.
    for (int i = 0; i < kNodes; ++i) {
        r.passive_soil_table.insert(r.passive_soil_table.end(), {200.0f, 220.0f, 0.3f, 0.25f});
        r.active_soil_table.insert(r.active_soil_table.end(), {0.02f, 0.002f, 0.002f, 0.03f});
        r.smooth_soil_table.insert(r.smooth_soil_table.end(), {0.3f, 0.25f});
        r.trunk_response_table.insert(r.trunk_response_table.end(), {250.0f, 260.0f, 0.15f, 0.1f});
        r.dihedral_ground_table.insert(r.dihedral_ground_table.end(), {0.3f, 0.25f});
    }
    r.vegetation_parameters = {0.1f, 0.3f, 295.0f, 0, 0, 0, 0, 0};
    r.trunk_parameters = {0.2f, 5.0f, 0.8f, 293.0f, 0, 0, 1, 0};
    r.trunk_dihedral_scattering.assign(vulkan::kTrunkDihedralValues, 0.05f);
    r.lut_info.assign(16, 0u);  // isotropic vegetation
    // 64 x 64 = 4096 rays from height 30. The outer index moves the origin along x, from -8 to
    // 7.75; the inner one tilts the direction from straight down to about 0.69 rad.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float theta = 0.7f * static_cast<float>(x) / 64.0f;
            r.origins.insert(r.origins.end(), {-8.0f + 0.25f * static_cast<float>(y), 0.0f, 30.0f, 0.0f});
            r.directions.insert(r.directions.end(), {std::sin(theta), 0.02f, -std::cos(theta), 0.0f});
        }
    // Origins take four floats per ray, the last one zero, hence the division: 16384 / 4 = 4096.
    const double rays = static_cast<double>(r.origins.size() / 4);
    std::printf("\nMicrowave wavefront, soil under vegetation with 16 trunks, %.0f rays\n", rays);
    std::printf("%-24s%22s\n", "mode", "Vulkan rays/s");
    // The printed labels spell out these depths, so a changed pair needs its label changed too.
    for (const auto& [active, depth] : {std::pair{true, 2}, std::pair{false, 8}}) {
        r.active_mode = active;
        r.max_depth = depth;
        const double seconds = best_time([&] { scene.run_microwave_wavefront(r); });
        std::printf("%-24s%22.3e\n", active ? "active, max_depth 2" : "passive, max_depth 8", rays / seconds);
    }
}

}  // namespace

// Fills a device scene and a processor scene with the same canopy, then times one shared request
// per mode on both. The microwave part comes last and takes over only the context, not the scenes.
int main() {
    using namespace tarn;
    vulkan::VulkanContext context(0, "");
    vulkan::VulkanSceneManager gpu_scene(context, TARN_BENCH_TRACE_SHADER);
    embree::EmbreeSceneManager cpu_scene;
    vulkan_test::build_leaf_canopy(gpu_scene);
    vulkan_test::build_leaf_canopy(cpu_scene);

    vulkan_test::LidarPulses pulses;
    // 256 pulses on a 0.4 grid from -3 to 3, starting at height 12. The x % 3 term gives
    // neighbouring columns slopes of 0, 0.01 and 0.02, a sideways drift of at most 0.24 by z = 0.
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
        // Counting the compiled footprint's weights, with the same arguments as the request, gives
        // the right total in both modes; a fixed 10 x 10 would overstate direct mode.
        const double samples = static_cast<double>(r.num_pulses) *
                               static_cast<double>(lidar::lidar_pulse::compile(r.beam_samples_per_dim, direct)
                                                       .weights.size());
        const double gpu = best_time([&] { gpu_scene.simulate_lidar(r); });
        const double cpu = best_time([&] { embree::simulate_lidar(cpu_scene, r); });
        // The last column divides times, not rates: above 1 the device is the slower one.
        std::printf("%-10s%12.0f%22.3e%20.3e%18.2f\n", direct ? "direct" : "waveform", samples, samples / gpu,
                    samples / cpu, gpu / cpu);
    }
    microwave_rays_per_second(context);
    return 0;
}
