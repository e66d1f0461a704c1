// Backward rendering throughput: samples and traced rays per second at several
// thread counts, beside Embree's raw closest-hit rate for the same scene and
// thread count, on a sparse stand of closed crowns, on the same crowns filled
// with turbid foliage (also in thermal mode, emitting from a resident thermal
// source field of their turbid domain) and on a dense canopy of ~1e5
// individual leaves.
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "tests/cpp/embree/resident_source_fixture.h"

namespace {

using namespace tarn;
using tarn::embree::EmbreeSceneManager;

// One length serves as the ground's edge, the repeat period, the sensor's footprint and the range
// of the raw ray origins. Changing it in one of these places alone would leave the camera or the
// raw rays covering a different area from the tile.
constexpr float kTile = 40.0f;

// The vertices go in row by row, (cells + 1) to a row, so 40 cells give 1681 vertices and 3200
// triangles. The height is one full sine period across x and constant along y, so opposite edges
// meet without a step when the tile repeats.
int32_t add_grid(EmbreeSceneManager& s, int cells, int32_t material) {
    std::vector<float3> v;
    std::vector<int3> t;
    for (int y = 0; y <= cells; ++y)
        for (int x = 0; x <= cells; ++x)
            v.push_back({kTile * x / cells, kTile * y / cells, 0.3f * std::sin(tarn::kTwoPi * x / cells)});
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            // Lower-left corner of the cell. With 40 cells, x = 2 and y = 1 give q = 43, and the
            // cell's corners are 43, 44, 84 and 85; both triangles share the diagonal from 43 to
            // 85.
            const int q = y * (cells + 1) + x;
            t.push_back({q, q + 1, q + cells + 2});
            t.push_back({q, q + cells + 2, q + cells + 1});
        }
    return s.add_mesh(v, {}, t, material, {});
}

// A crown of `leaves` small random triangles in an ellipsoid (leaves > 0), or a
// closed ellipsoid surface (leaves == 0).
int32_t add_crown(EmbreeSceneManager& s, int leaves, int32_t material, std::mt19937& rng) {
    std::vector<float3> v;
    std::vector<int3> t;
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    if (leaves > 0) {
        for (int i = 0; i < leaves; ++i) {
            float3 c;
            // Points of the cube outside the unit ball are drawn again, which leaves the leaf
            // centres uniform in the ball; clamping them instead would crowd leaves onto the
            // surface.
            do c = {u(rng), u(rng), u(rng)};
            while (dot(c, c) > 1.0f);
            // Stretches the ball to half-axes of 1.8 and 2.2 about a height of 3.5, so the centres
            // lie between z = 1.3 and 5.7, the same ellipsoid as the closed surface below.
            c = {1.8f * c.x, 1.8f * c.y, 3.5f + 2.2f * c.z};
            // b is a unit vector perpendicular to a, so the three corners form a triangle with a
            // base of 0.16 along b and a height of 0.16 along a.
            const float3 a = normalized(float3{u(rng), u(rng), u(rng)}), b = normalized(cross(a, {0.3f, 0.5f, 0.8f}));
            const int k = static_cast<int>(v.size());
            v.push_back(c + 0.08f * a);
            v.push_back(c - 0.08f * a + 0.08f * b);
            v.push_back(c - 0.08f * a - 0.08f * b);
            t.push_back({k, k + 1, k + 2});
        }
    } else {
        // Vertex 0 is the bottom pole, then come 7 rings of 16 vertices, and the top pole is
        // vertex 113. The index arithmetic below depends on this order.
        const int seg = 16, rings = 8;
        v.push_back({0, 0, 1.3f});
        for (int i = 1; i < rings; ++i)
            for (int j = 0; j < seg; ++j) {
                const float phi = tarn::kPi * i / rings, th = tarn::kTwoPi * j / seg;
                v.push_back({1.8f * std::sin(phi) * std::cos(th), 1.8f * std::sin(phi) * std::sin(th),
                             3.5f - 2.2f * std::cos(phi)});
            }
        v.push_back({0, 0, 5.7f});
        const int top = static_cast<int>(v.size()) - 1;
        // The modulo joins the last vertex of a ring to its first, which closes the surface. The
        // fans and the side bands are wound the same way, with their normals pointing outwards.
        for (int j = 0; j < seg; ++j) t.push_back({0, 1 + (j + 1) % seg, 1 + j});
        for (int i = 0; i < rings - 2; ++i)
            for (int j = 0; j < seg; ++j) {
                const int a = 1 + i * seg, b = 1 + (i + 1) * seg, j1 = (j + 1) % seg;
                t.push_back({a + j, a + j1, b + j1});
                t.push_back({a + j, b + j1, b + j});
            }
        const int last = 1 + (rings - 2) * seg;
        for (int j = 0; j < seg; ++j) t.push_back({last + j, last + (j + 1) % seg, top});
    }
    return s.add_mesh(v, {}, t, material, {});
}

enum class Foliage { none, turbid, thermal_source };

// Material 0 is the ground and material 1 the crown, by order of addition, and the meshes and the
// turbid medium refer to them by these numbers. A thermal source scene is also a turbid one.
void build_forest(EmbreeSceneManager& s, int trees, int leaves_per_tree, Foliage foliage) {
    const bool turbid = foliage != Foliage::none, thermal = foliage == Foliage::thermal_source;
    s.set_num_bands(3);
    if (thermal) s.set_thermal_mode(true, {8000, 10000, 12000});
    else s.set_thermal_mode(false, {470, 550, 660});
    s.upload_spectral_params({0.08f, 0.12f, 0.18f, 0.05f, 0.12f, 0.05f, 0.05f, 0.1f, 0.05f, 0.02f, 0.1f, 0.03f,
                              1.55f, 1.85f, 1.55f, 0.12f, 0.08f, 0.04f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 3, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.add_instance(add_grid(s, 40, 0), 0, 0, 0, 1);
    if (turbid) s.set_optical_turbid_media({1.2f}, {0}, {1}, {0.1f}, {-1, 0});
    std::mt19937 rng(3);
    // One crown mesh is built and then instanced for each tree, so the dense canopy's 50 x 2000
    // leaves come from 2000 triangles.
    const int32_t crown = add_crown(s, leaves_per_tree, 1, rng);
    std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
    // 25 trees give 5 to a side, 8 m apart, and the jitter of up to 1 m keeps these crowns from
    // touching. 50 trees give 8 to a side, 5 m apart, where neighbours can overlap and the last
    // row stays empty.
    const int side = static_cast<int>(std::ceil(std::sqrt(trees)));
    std::vector<test::SourceOwner> crowns;
    for (int i = 0; i < trees; ++i) {
        const float x = (i % side + 0.5f) * kTile / side + jitter(rng), y = (i / side + 0.5f) * kTile / side + jitter(rng);
        // The box is the ellipsoid's extent around the tree's position. Only the thermal scene
        // reads these owners, after the build.
        crowns.push_back({s.add_instance(crown, x, y, 0, 1), {x - 1.8f, y - 1.8f, 1.3f}, {x + 1.8f, y + 1.8f, 5.7f}});
    }
    s.set_emitter(0, normalized(float3{0.4f, -0.4f, 0.82f}), 12);
    s.set_sky(15);
    s.set_repetitive(8, kTile, kTile);
    backend::SensorData sensor;
    sensor.type = 0;
    sensor.width = sensor.height = 192;
    sensor.ortho_width = sensor.ortho_height = kTile;
    // Row-major, with the translation in the fourth column: the camera sits 50 m above the centre
    // of the tile.
    const float cam[16] = {1, 0, 0, kTile / 2, 0, 1, 0, kTile / 2, 0, 0, 1, 50, 0, 0, 0, 1};
    std::copy(cam, cam + 16, sensor.camera_to_world);
    s.set_sensor(sensor);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        thermal ? "thermal_surface" : "optical_surface", "constant", 0, 0, 0, 0, 0, 0, thermal ? 0x4 : 0x1,
        turbid ? 0x3 : 0x1, false, 1, std::string(64, 'a')));
    s.build();
    if (!thermal) return;
    // Every crown an owner of one domain with 4096 leaf samples between 295 and 305 K.
    test::install_source_domain(s, crowns, 4096);
    test::SourceStateValues temperatures;
    temperatures.temperature = [](std::size_t i) { return 295.0f + static_cast<float>(i % 101) * 0.1f; };
    test::publish_thermal_source(s, {8000, 10000, 12000}, {0.97f}, temperatures);
}

// The rays are drawn before the clock starts, so only the traversal is timed. They are made anew
// on each call because a query writes its hit back into the ray.
double raw_closest_hit_rate(const EmbreeSceneManager& s, int threads) {
    const std::size_t count = 1'000'000;
    std::vector<RTCRayHit> rays(count);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.0f, kTile), d(-0.5f, 0.5f);
    for (RTCRayHit& rh : rays) {
        const float3 dir = normalized(float3{d(rng), d(rng), -1.0f});
        // Origins lie at z = 30, above the crowns' top at 5.7, and directions lean at most about
        // 35 degrees from straight down. Embree needs geomID set to invalid beforehand, as a miss
        // leaves it unchanged.
        rh.ray = {u(rng), u(rng), 30.0f, 1e-4f, dir.x, dir.y, dir.z, 0.0f, 1e30f, 0xFFFFFFFFu, 0, 0};
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    }
    const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel for num_threads(threads) schedule(static)
    for (long i = 0; i < static_cast<long>(count); ++i) {
        embree::rtc::RayQueryContext ctx;
        embree::rtc::init_ray_query_context(&ctx);
        embree::rtc::intersect1(s.scene(), &rays[i], {&ctx, nullptr});
    }
    return count / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const char* g_only = nullptr;  // run only scenes whose name holds it, on one thread

void run(const char* name, int trees, int leaves, Foliage foliage = Foliage::none) {
    // Matching is by substring, so "turbid" keeps two scenes. The return comes before the scene is
    // built.
    if (g_only != nullptr && std::string(name).find(g_only) == std::string::npos) return;
    EmbreeSceneManager s;
    build_forest(s, trees, leaves, foliage);
    std::printf("%s: %d primitives, 192x192 pixels, 8 spp, 3 bands\n", name, s.n_primitives());
    for (const int threads : {1, 2, 4, omp_get_max_threads()}) {
        if (g_only != nullptr && threads != 1) continue;
        embree::TracedRays rays;
        const auto t0 = std::chrono::steady_clock::now();
        requests::BackwardRequest request;
        request.spp = 8;
        request.max_depth = 8;
        request.num_threads = threads;
        const auto image = embree::render_backward(s, request, {}, &rays);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double samples = 192.0 * 192.0 * 8 / seconds;
        // Only closest-hit rays are counted, to match the query that the raw rate measures.
        const double traced = rays.closest.load() / seconds;
        const double raw = raw_closest_hit_rate(s, threads);
        std::printf("  %2d thread(s): %7.3f Msamples/s  %7.2f Mrays/s traced  raw Embree %7.2f Mrays/s  ratio %.2f%s\n",
                    threads, samples * 1e-6, traced * 1e-6, raw * 1e-6, traced / raw,
                    image.native_error_flags != 0 ? "  (aborted)" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_only = argv[1];
    run("demo-like stand (25 closed crowns)", 25, 0);
    run("turbid stand (25 crowns of foliage)", 25, 0, Foliage::turbid);
    run("turbid stand, thermal, from a resident source field", 25, 0, Foliage::thermal_source);
    run("dense canopy (~1e5 leaves)", 50, 2000);
    return 0;
}
