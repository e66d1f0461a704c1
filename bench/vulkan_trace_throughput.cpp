// The Vulkan scene on the machine's device (lavapipe in CI): closest-hit rays
// per second for 4k to 1M rays, split into packing, device and finishing, and
// build times for 1 to 1,000 meshes, each beside the CPU scene on the same
// geometry and rays (all cores) when the CPU module is built.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "common/geometry/vector_math.h"
#include "common/validation/ray_validation.h"
#include "vulkan/trace/closest_hit_trace.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#ifdef TARN_BENCH_WITH_EMBREE
#include "embree/embree_scene_manager.h"
#endif

namespace {

using tarn::float3;
using tarn::int3;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Best of three runs, in seconds.
double best_time(const std::function<void()>& run) {
    double best = 1e30;
    // There is no untimed run first, but taking the minimum drops a slow first repetition as soon
    // as a later one is faster.
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = Clock::now();
        run();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

struct Grid {
    std::vector<float3> vertices;
    std::vector<int3> triangles;
};

// 2 n^2 triangles over the unit square, gently undulating.
Grid grid(int n) {
    Grid g;
    // Both bounds are inclusive, as n cells need n + 1 vertices per side: n = 10 gives 121
    // vertices.
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            g.vertices.push_back({x / float(n), y / float(n), 0.1f * std::sin(7.0f * x / n) * std::cos(5.0f * y / n)});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // q is the cell's corner with the smallest x and y. For n = 10, x = 2, y = 1 it is 13,
            // and the triangles (13, 14, 25) and (13, 25, 24) share the diagonal 13-25 and wind
            // the same way.
            const int q = y * (n + 1) + x;
            g.triangles.push_back({q, q + 1, q + n + 2});
            g.triangles.push_back({q, q + n + 2, q + n + 1});
        }
    return g;
}

// `meshes` grids of n, each placed once on a 40-wide lattice.
template <class Scene>
void place_grids(Scene& s, int meshes, int n) {
    const Grid g = grid(n);
    // The mesh is added anew for each instance although the geometry is equal, so the scene really
    // holds `meshes` separate meshes. Instance 85 lands at x = 5, y = 2.
    for (int i = 0; i < meshes; ++i) s.add_instance(s.add_mesh(g.vertices, {}, g.triangles, 0, {}), float(i % 40), float(i / 40), 0.0f, 1.0f);
}

// The fixed seed repeats the same rays in each run of the program, so results stay comparable.
// Origins lie at height 5, above the surface's peak of 0.1, and directions point down with a
// random tilt.
std::vector<tarn::backend::Ray> rays_over(float width, float depth, std::size_t count) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> ux(0.0f, width), uy(0.0f, depth), ud(-0.3f, 0.3f);
    std::vector<tarn::backend::Ray> rays(count);
    for (tarn::backend::Ray& r : rays) {
        r.origin = {ux(rng), uy(rng), 5.0f};
        r.direction = normalized(float3{ud(rng), ud(rng), -1.0f});
        r.tmax = 1e30f;
    }
    return rays;
}

}  // namespace

int main() {
    using tarn::vulkan::VulkanSceneManager;
    tarn::vulkan::VulkanContext context(0, "");
    std::printf("device: %s\n", context.device_info().name.c_str());
    VulkanSceneManager scene(context, TARN_BENCH_TRACE_SHADER);
    place_grids(scene, 100, 71);  // 100 x 10,082 triangles
    scene.build();
#ifdef TARN_BENCH_WITH_EMBREE
    tarn::embree::EmbreeSceneManager cpu;
    place_grids(cpu, 100, 71);
    cpu.build();
#endif
    std::printf("trace, %d primitives       pack ms  device ms  finish ms      rays/s   CPU rays/s   ratio\n",
                scene.n_primitives());
    // The 100 grids fill two lattice rows of 40 and half of a third, so a sixth of the 40 x 3 area
    // under the ray origins is empty and part of the rays can miss.
    for (std::size_t count : {4096ul, 16384ul, 65536ul, 262144ul, 1048576ul}) {
        const std::vector<tarn::backend::Ray> rays = rays_over(40.0f, 3.0f, count);
        std::vector<tarn::vulkan::GpuTraceRay> packed;
        std::vector<tarn::vulkan::GpuTraceHit> raw;
        // Sized before the timing starts, so the finishing time has no allocation of this array in
        // it.
        std::vector<tarn::backend::RayHit> hits(count);
        // Each of the three stages leaves its result in a variable outside its lambda for the next
        // to read, so their order is fixed. Validating the rays counts as packing.
        const double pack = best_time([&] {
            tarn::backend::require_traceable_rays(rays);
            packed = tarn::vulkan::pack_trace_rays(rays);
        });
        const double device = best_time([&] { raw = scene.trace_on_device(packed); });
        // The geometry view is rebuilt inside the timed part, so its cost counts once per batch.
        const double finish = best_time([&] {
            const auto g = tarn::vulkan::trace_geometry(scene.meshes(), scene.instances());
            for (std::size_t i = 0; i < count; ++i) hits[i] = tarn::vulkan::finish_hit(raw[i], rays[i], g);
        });
        // The complete call is timed by itself; rays/s comes from this, not from the sum of the
        // three stages.
        const double total = best_time([&] { scene.trace_closest(rays); });
        // Stays zero without the CPU module, which makes the ratio print as 0 instead of dividing
        // by zero.
        double cpu_rate = 0.0;
#ifdef TARN_BENCH_WITH_EMBREE
        cpu_rate = count / best_time([&] { cpu.trace_closest(rays); });
#endif
        std::printf("%10zu rays %20.2f %10.2f %10.2f %11.3g %12.3g %7.3f\n", count, pack * 1e3, device * 1e3,
                    finish * 1e3, count / total, cpu_rate, cpu_rate > 0.0 ? count / total / cpu_rate : 0.0);
    }
    std::printf("build, meshes of 200 triangles         ms     CPU ms   ratio\n");
    for (int meshes : {1, 10, 100, 1000}) {
        VulkanSceneManager s(context, TARN_BENCH_TRACE_SHADER);
        place_grids(s, meshes, 10);
        s.build();  // creates the trace pipeline once
        const double vulkan_build = best_time([&] { s.build(); });
        double cpu_build = 0.0;
#ifdef TARN_BENCH_WITH_EMBREE
        tarn::embree::EmbreeSceneManager c;
        place_grids(c, meshes, 10);
        cpu_build = best_time([&] { c.build(); });
#endif
        // Here the ratio is time over time, so above 1 the device is slower, the reverse of the
        // trace table's ratio of rates.
        std::printf("%10d meshes %24.2f %10.2f %7.2f\n", meshes, vulkan_build * 1e3, cpu_build * 1e3,
                    cpu_build > 0.0 ? vulkan_build / cpu_build : 0.0);
    }
    return 0;
}
