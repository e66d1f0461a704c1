// Rays per second of the scene's closest-hit query with full hit attributes,
// against Embree's raw closest-hit rate on the same scene and rays, on one
// thread and on all cores. Scene: 1,000 instances of a 10,000-triangle mesh.
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"

namespace {

using tarn::float3;
using tarn::int3;

using tarn::embree::EmbreeSceneManager;

// One waved grid mesh, placed 1,000 times, so that Embree traverses two levels while the triangles
// are stored once.
void build_scene(EmbreeSceneManager& s) {
    const int n = 71;  // 2 * 71 * 71 = 10,082 triangles
    std::vector<float3> v;
    std::vector<int3> t;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            v.push_back({x / float(n), y / float(n), 0.1f * std::sin(7.0f * x / n) * std::cos(5.0f * y / n)});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Index of the cell's corner nearest the origin, with n + 1 = 72 vertices to a row.
            // The first cell gives 0, 1, 73 and 0, 73, 72.
            const int q = y * (n + 1) + x;
            t.push_back({q, q + 1, q + n + 2});
            t.push_back({q, q + n + 2, q + n + 1});
        }
    const int32_t m = s.add_mesh(v, {}, t, 0, {});
    // Places the unit meshes side by side in 25 rows of 40; the last, i = 999, lands at (39, 24).
    for (int i = 0; i < 1000; ++i) s.add_instance(m, float(i % 40), float(i / 40), 0.0f, 1.0f);
    s.build();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best rate of three passes over all the rays. `trace` returns 1 for a hit and 0 for a miss; as a
// template parameter it can be inlined, so that neither query pays for an indirect call.
template <class Trace>
double rays_per_second(const std::vector<float3>& origins, const std::vector<float3>& dirs, int threads, Trace trace) {
    double best = 0.0;
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        long hits = 0;
#pragma omp parallel for num_threads(threads) reduction(+ : hits) schedule(static)
        // Each thread sums its own `hits`, added up at the end, so the count needs no lock and the
        // queries' results are used.
        for (long i = 0; i < static_cast<long>(origins.size()); ++i) hits += trace(origins[i], dirs[i]);
        const double rate = origins.size() / seconds_since(t0);
        if (rate > best) best = rate;
        if (hits == 0) std::printf("(no hits)\n");
    }
    return best;
}

}  // namespace

int main() {
    EmbreeSceneManager s;
    build_scene(s);
    std::mt19937 rng(5);
    // Origins cover the 40 x 25 field from a height of 5. Directions lean by up to 0.3 per unit of
    // descent on each axis, about 1.5 by the ground.
    std::uniform_real_distribution<float> ux(0.0f, 40.0f), uy(0.0f, 25.0f), ud(-0.3f, 0.3f);
    const std::size_t count = 2'000'000;
    std::vector<float3> origins(count), dirs(count);
    for (std::size_t i = 0; i < count; ++i) {
        origins[i] = {ux(rng), uy(rng), 5.0f};
        dirs[i] = normalized(float3{ud(rng), ud(rng), -1.0f});
    }
    // `rays` is called anew for every ray, so its cost is part of the measured rate.
    const auto full = [&s](const float3& o, const float3& d) {
        return s.rays("tracing rays").trace_ray(o, d, 1e-4f, 1e30f, false).hit ? 1 : 0;
    };
    const auto raw = [&s](const float3& o, const float3& d) {
        RTCRayHit rh{};
        rh.ray = {o.x, o.y, o.z, 1e-4f, d.x, d.y, d.z, 0.0f, 1e30f, 0xFFFFFFFFu, 0, 0};
        // Embree leaves the id untouched on a miss, so it must start out invalid for the test
        // after the query to work.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        tarn::embree::rtc::RayQueryContext ctx;
        tarn::embree::rtc::init_ray_query_context(&ctx);
        tarn::embree::rtc::intersect1(s.scene(), &rh, {&ctx, nullptr});
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
    };
    std::printf("scene: %d instances, %d primitives, %zu rays\n", s.num_instances(), s.n_primitives(), count);
    // All the thread counts and both queries share the rays drawn above, so the rates differ by
    // the query and the threads alone.
    for (const int threads : {1, omp_get_max_threads()}) {
        const double a = rays_per_second(origins, dirs, threads, full);
        const double b = rays_per_second(origins, dirs, threads, raw);
        // A ratio of 1 would mean that the full hit attributes cost nothing over the raw query.
        std::printf("%2d thread(s): trace_ray %8.2f Mrays/s   raw Embree %8.2f Mrays/s   ratio %.2f\n", threads,
                    a * 1e-6, b * 1e-6, a / b);
    }
    return 0;
}
