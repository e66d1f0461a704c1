// The backward renderer against its ceiling: raw Embree queries of the rays
// the render traced. A ground and N random 10 cm leaves in a 50 x 50 x 10 m
// slab (N = 1e3, 1e4, 1e5, 1e6 in one mesh, and 1e6 as 100 instanced trees),
// 256 x 256 pixels, 4 spp, depth 8. Each ceiling is timed with the same
// thread count in the same process, runs alternating:
//  - replay: the very rays the render traced (recorded once by a one-thread
//    render), raw Embree queries of them in the same order, packets as
//    packets (the render traces the primary rays of 4 x 2 pixels, and their
//    first rays toward the sun, as 8-wide packets where that pays) and single
//    rays as single rays; work items (a tile's pass) are taken from one
//    counter as the render's workers take them. Replayed on the render's own
//    two-level scene, and on a flat one-level scene of the same triangles in
//    world space; the ceiling is the faster of the two, and the render's time
//    over it is the render's own overhead.
//  - walk: the same numbers of closest-hit and occlusion queries on rays of a
//    bare path walk (camera, cosine bounces, a ray to the sun at every hit,
//    no roulette): a different mix of ray lengths, kept for comparison.
// Printed: the ratio ceiling time / render time at 1 thread and at all the
// CPUs the process may use (best of five runs each; beside it the ratio of
// processor times, which load from other programs does not move). Then the
// thread-scaling table (1, 2, 4, 8 workers) of the render on 1e5 leaves and
// of forward photons on the periodic 1e5-leaf canopy, as speed-ups over one
// worker from alternating runs, with the processor time the extra workers add. Also the peak memory of the 1e6-leaf scene
// beside raw Embree holding the same arrays (each built in a child process).
// Arguments, when given, pick the scenes by leaf count ("1e3", "1e4", "1e5",
// "1e6", "1e6i" for the instanced trees) and leave out the memory and scaling
// figures: for profiling one case; "scaling" alone prints only the scaling
// table. With "render" (or "render=N") first, the chosen scenes are only
// rendered, ten times on one thread (on N threads), so that a profile holds
// nothing else.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/execution/usable_cpus.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/cosine_direction.h"
#include "common/sampling/pcg32.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/backward_renderer.h"
#include "embree/integrators/photons/forward_renderer.h"
#include "leaf_layer.h"

namespace {

using namespace tarn;
using tarn::embree::EmbreeSceneManager;

constexpr float kSide = 50.0f;
constexpr int kPixels = 256;
constexpr int kSpp = 4;
constexpr int kDepth = 8;
const float3 kSun = normalized(float3{0.3f, 0.2f, 0.9f});

struct Canopy {
    const char* key;
    const char* name;
    int leaves;
    bool instanced;  // 100 trees of leaves / 100, one mesh placed 100 times
};

bench::LeafLayer slab_layer(float side) { return {side, 0.0f, 10.0f, 0.05f, 1, 7}; }

void add_canopy(EmbreeSceneManager& s, const Canopy& c) {
    s.add_instance(s.add_mesh({{0, 0, 0}, {kSide, 0, 0}, {kSide, kSide, 0}, {0, kSide, 0}}, {}, {{0, 1, 2}, {0, 2, 3}},
                              0, {}),
                   0, 0, 0, 1);
    if (!c.instanced) {
        bench::add_leaf_layer(s, c.leaves, slab_layer(kSide));
        return;
    }
    const int32_t tree = bench::add_leaf_mesh(s, c.leaves / 100, slab_layer(kSide / 10));
    for (int i = 0; i < 100; ++i) s.add_instance(tree, (i % 10) * kSide / 10, (i / 10) * kSide / 10, 0, 1);
}

// The canopy's triangles in world space, as one list.
void world_triangles(const Canopy& c, std::vector<float3>& v, std::vector<int3>& t) {
    v = {{0, 0, 0}, {kSide, 0, 0}, {kSide, kSide, 0}, {0, kSide, 0}};
    t = {{0, 1, 2}, {0, 2, 3}};
    if (!c.instanced) {
        bench::leaf_triangles(c.leaves, slab_layer(kSide), v, t);
    } else {
        std::vector<float3> tv;
        std::vector<int3> tt;
        bench::leaf_triangles(c.leaves / 100, slab_layer(kSide / 10), tv, tt);
        for (int i = 0; i < 100; ++i) {
            const float3 shift{(i % 10) * kSide / 10, (i / 10) * kSide / 10, 0};
            const int base = static_cast<int>(v.size());
            for (const float3& p : tv) v.push_back(p + shift);
            for (const int3& k : tt) t.push_back({k.x + base, k.y + base, k.z + base});
        }
    }
    v.reserve(v.size() + 1);  // Embree reads 16 bytes at the last vertex
}

// A one-level Embree scene of the canopy's triangles, as the render's device builds by default.
struct FlatScene {
    std::vector<float3> v;
    std::vector<int3> t;
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;

    explicit FlatScene(const Canopy& c) {
        world_triangles(c, v, t);
        device = rtcNewDevice(nullptr);
        scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, v.data(), 0, sizeof(float3),
                                   v.size());
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, t.data(), 0, sizeof(int3), t.size());
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    FlatScene(const FlatScene&) = delete;
    FlatScene& operator=(const FlatScene&) = delete;
    ~FlatScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
};

void build(EmbreeSceneManager& s, const Canopy& c, bool periodic) {
    s.set_num_bands(3);
    s.set_thermal_mode(false, {470, 550, 660});
    // ground R; leaf R, Rb, T; sun; sky
    s.upload_spectral_params({0.1f, 0.15f, 0.2f, 0.05f, 0.1f, 0.05f, 0.05f, 0.1f, 0.05f, 0.02f, 0.1f, 0.03f, 1, 1, 1,
                              0.05f, 0.04f, 0.03f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 3, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    add_canopy(s, c);
    s.set_emitter(0, kSun, 12);
    s.set_sky(15);
    if (periodic) {
        s.set_repetitive(20, kSide, kSide);
        s.set_measurement_plane(10.5f);
    }
    backend::SensorData sensor;
    sensor.type = 0;
    sensor.width = sensor.height = kPixels;
    sensor.ortho_width = sensor.ortho_height = kSide;
    const float cam[16] = {1, 0, 0, kSide / 2, 0, 1, 0, kSide / 2, 0, 0, 1, 30, 0, 0, 0, 1};
    std::copy(cam, cam + 16, sensor.camera_to_world);
    s.set_sensor(sensor);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a')));
    s.build();
}

// Wall time and the processor time of all the process's threads, in seconds.
// Processor time is what the work costs whatever else loads the machine; wall
// time is what the threads gain.
struct Timing {
    double wall = 1e30, cpu = 1e30;
};

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Times `work`, keeping the smaller of each figure and `best`.
template <class Work>
void time_into(Timing& best, Work&& work) {
    const double cpu0 = process_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    best.cpu = std::min(best.cpu, process_cpu_seconds() - cpu0);
}

struct RayCounts {
    uint64_t closest = 0, shadow = 0;
};

void render(const EmbreeSceneManager& s, int threads, RayCounts& counts, Timing& best,
            embree::RayLog* log = nullptr) {
    requests::BackwardRequest request;
    request.spp = kSpp;
    request.max_depth = kDepth;
    request.num_threads = threads;
    embree::TracedRays rays;
    rays.log = log;
    time_into(best, [&] { embree::render_backward(s, request, {}, &rays); });
    counts = {rays.closest.load(), rays.shadow.load()};
}

// The rays of a one-thread render, in the order traced; empty when the log
// does not hold them all.
embree::RayLog record_rays(const EmbreeSceneManager& s, const RayCounts& counts) {
    embree::RayLog log;
    log.rays.reserve(counts.closest + counts.shadow);
    RayCounts recorded;
    Timing unused;
    render(s, 1, recorded, unused, &log);
    if (log.overflow || log.rays.size() != counts.closest + counts.shadow) {
        std::printf("  the recorded rays do not match the counted ones: no replay\n");
        log.rays.clear();
    }
    return log;
}

// One packet query of the log: its `n` lanes from `first` on.
void replay_packet(RTCScene scene, const embree::LoggedRay* first, int n, RTCIntersectContext& ctx) {
    alignas(32) int valid[8] = {};
    if (first->shadow) {
        alignas(32) RTCRay8 packet{};
        for (int i = 0; i < n; ++i) {
            const embree::LoggedRay& r = first[i];
            const int k = r.lane;
            valid[k] = -1;
            packet.org_x[k] = r.origin.x, packet.org_y[k] = r.origin.y, packet.org_z[k] = r.origin.z;
            packet.dir_x[k] = r.direction.x, packet.dir_y[k] = r.direction.y, packet.dir_z[k] = r.direction.z;
            packet.tnear[k] = r.tnear, packet.tfar[k] = r.tfar, packet.mask[k] = 0xFFFFFFFFu;
        }
        rtcInitIntersectContext(&ctx);
        ctx.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
        rtcOccluded8(valid, scene, &ctx, &packet);
        return;
    }
    alignas(32) RTCRayHit8 packet{};
    for (int i = 0; i < n; ++i) {
        const embree::LoggedRay& r = first[i];
        const int k = r.lane;
        valid[k] = -1;
        packet.ray.org_x[k] = r.origin.x, packet.ray.org_y[k] = r.origin.y, packet.ray.org_z[k] = r.origin.z;
        packet.ray.dir_x[k] = r.direction.x, packet.ray.dir_y[k] = r.direction.y, packet.ray.dir_z[k] = r.direction.z;
        packet.ray.tnear[k] = r.tnear, packet.ray.tfar[k] = r.tfar, packet.ray.mask[k] = 0xFFFFFFFFu;
        packet.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
        packet.hit.instID[0][k] = RTC_INVALID_GEOMETRY_ID;
    }
    rtcInitIntersectContext(&ctx);
    ctx.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    rtcIntersect8(valid, scene, &ctx, &packet);
}

// The recorded rays on `threads` threads, a work item at a time from one
// counter in the order the one-thread render took them; packets as packets.
void replay(RTCScene scene, const embree::RayLog& log, int threads, Timing& best) {
    std::atomic<std::size_t> next{0};
    const std::size_t items = log.item_starts.size();
    const auto work = [&] {
        RTCIntersectContext ctx;
        for (std::size_t item = next.fetch_add(1); item < items; item = next.fetch_add(1)) {
            const std::size_t end = item + 1 < items ? log.item_starts[item + 1] : log.rays.size();
            for (std::size_t i = log.item_starts[item]; i < end; ++i) {
                const embree::LoggedRay& r = log.rays[i];
                if (r.lane >= 0) {
                    replay_packet(scene, &r, r.packet_lanes, ctx);
                    i += r.packet_lanes - 1;
                    continue;
                }
                RTCRayHit rh{};
                rh.ray = {r.origin.x, r.origin.y, r.origin.z, r.tnear, r.direction.x, r.direction.y, r.direction.z,
                          0.0f,       r.tfar,     0xFFFFFFFFu, 0,      0};
                rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                rtcInitIntersectContext(&ctx);
                if (r.shadow) rtcOccluded1(scene, &ctx, &rh.ray);
                else rtcIntersect1(scene, &ctx, &rh);
            }
        }
    };
    time_into(best, [&] {
        std::vector<std::thread> team;
        for (int t = 0; t < threads; ++t) team.emplace_back(work);
        for (std::thread& t : team) t.join();
    });
}

struct RawRay {
    float3 o, d;
};

RTCRayHit make_ray(const RawRay& r, float tfar) {
    RTCRayHit rh{};
    rh.ray = {r.o.x, r.o.y, r.o.z, 1e-4f, r.d.x, r.d.y, r.d.z, 0.0f, tfar, 0xFFFFFFFFu, 0, 0};
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return rh;
}

// Rays of bare path walks (camera, bounce by the cosine about the face toward
// the ray, a ray to the sun at every hit) until both counts are reached.
void walk_rays(RTCScene scene, const RayCounts& want, std::vector<RawRay>& closest, std::vector<RawRay>& shadow) {
    closest.clear();
    shadow.clear();
    closest.reserve(want.closest);
    shadow.reserve(want.shadow);
    RTCIntersectContext ctx;
    for (uint64_t path = 0; closest.size() < want.closest || shadow.size() < want.shadow; ++path) {
        RNG rng;
        rng.seed(path, 17);
        const uint64_t pixel = path % (kPixels * kPixels);
        RawRay ray{{(pixel % kPixels + rng.next_float()) * kSide / kPixels,
                    (pixel / kPixels + rng.next_float()) * kSide / kPixels, 30.0f},
                   {0.0f, 0.0f, -1.0f}};
        for (int depth = 0; depth < kDepth; ++depth) {
            if (closest.size() < want.closest) closest.push_back(ray);
            RTCRayHit rh = make_ray(ray, 1e30f);
            rtcInitIntersectContext(&ctx);
            rtcIntersect1(scene, &ctx, &rh);
            if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) break;
            float3 n = normalized(float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
            if (dot(n, ray.d) > 0.0f) n = -n;
            const float3 p = ray.o + rh.ray.tfar * ray.d + 1e-3f * n;
            if (shadow.size() < want.shadow) shadow.push_back({p, kSun});
            ray = {p, sample_cosine_direction(n, rng)};
        }
    }
}

// The rays on `threads` threads that take runs of 256 rays from one counter,
// as the renderer's workers take their tiles.
void raw(RTCScene scene, const std::vector<RawRay>& closest, const std::vector<RawRay>& shadow, int threads,
         Timing& best) {
    constexpr std::size_t kRun = 256;
    std::atomic<std::size_t> next{0};
    const std::size_t nc = closest.size(), total = nc + shadow.size();
    const auto work = [&] {
        RTCIntersectContext ctx;
        for (std::size_t first = next.fetch_add(kRun); first < total; first = next.fetch_add(kRun)) {
            for (std::size_t i = first; i < std::min(first + kRun, total); ++i) {
                rtcInitIntersectContext(&ctx);
                if (i < nc) {
                    RTCRayHit rh = make_ray(closest[i], 1e30f);
                    rtcIntersect1(scene, &ctx, &rh);
                } else {
                    RTCRayHit rh = make_ray(shadow[i - nc], 1e16f);
                    rtcOccluded1(scene, &ctx, &rh.ray);
                }
            }
        }
    };
    time_into(best, [&] {
        std::vector<std::thread> team;
        for (int t = 0; t < threads; ++t) team.emplace_back(work);
        for (std::thread& t : team) t.join();
    });
}

void ceiling(const Canopy& c, int all) {
    EmbreeSceneManager s;
    build(s, c, false);
    const FlatScene flat(c);
    const bool packets = embree::make_backward_context(s.rays("simulating an image"), kDepth, 0, {}).camera_packets;
    std::printf("%s: %d triangles, %dx%d pixels, %d spp, depth %d%s\n", c.name, s.n_primitives(), kPixels, kPixels,
                kSpp, kDepth, packets ? ", camera packets" : "");
    RayCounts counts;
    std::vector<RawRay> closest, shadow;
    embree::RayLog log;
    std::size_t packet_rays = 0;
    Timing ours[2], walk[2], again[2], flat_again[2];
    const int thread_counts[2] = {1, all};
    for (int k = 0; k < 2; ++k) {
        // Best of five runs each, alternating: a burst of load on a shared
        // machine must not decide the ratio.
        for (int run = 0; run < 5; ++run) {
            render(s, thread_counts[k], counts, ours[k]);
            if (closest.empty()) {
                walk_rays(s.scene(), counts, closest, shadow);
                log = record_rays(s, counts);
                for (const embree::LoggedRay& r : log.rays) packet_rays += r.lane >= 0 ? 1 : 0;
            }
            replay(s.scene(), log, thread_counts[k], again[k]);
            replay(flat.scene, log, thread_counts[k], flat_again[k]);
            raw(s.scene(), closest, shadow, thread_counts[k], walk[k]);
        }
        const Timing& ceil = flat_again[k].wall < again[k].wall ? flat_again[k] : again[k];
        std::printf("  %2d thread(s): render %7.3f s (%.2f Msamples/s), %llu closest + %llu shadow rays (%.0f%% in "
                    "packets)\n",
                    thread_counts[k], ours[k].wall, kPixels * kPixels * kSpp / ours[k].wall * 1e-6,
                    static_cast<unsigned long long>(counts.closest), static_cast<unsigned long long>(counts.shadow),
                    100.0 * static_cast<double>(packet_rays) / static_cast<double>(std::max<std::size_t>(1, log.rays.size())));
        std::printf("      raw Embree replay, two-level scene %7.3f s, flat scene %7.3f s\n", again[k].wall,
                    flat_again[k].wall);
        std::printf("      render / ceiling (the faster replay):  ratio %.2f (processor time: %.2f)\n",
                    ceil.wall / ours[k].wall, ceil.cpu / ours[k].cpu);
        std::printf("      raw Embree, bare path walk %7.3f s:    ratio %.2f (processor time: %.2f)\n", walk[k].wall,
                    walk[k].wall / ours[k].wall, walk[k].cpu / ours[k].cpu);
    }
    const double render_scaling = ours[0].wall / ours[1].wall;
    std::printf("  scaling 1 -> %d threads: render %.2fx, raw Embree replay %.2fx (render/raw %.2f), walk %.2fx\n", all,
                render_scaling, again[0].wall / again[1].wall, render_scaling / (again[0].wall / again[1].wall),
                walk[0].wall / walk[1].wall);
}

// Peak resident memory, in MiB, that `work` adds in a child process beyond
// what the child held when it started.
template <class Work>
double child_peak_mib(Work&& work) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return -1.0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fd[0]);
        const auto status_kib = [](const char* key) {
            std::ifstream f("/proc/self/status");
            std::string line;
            while (std::getline(f, line))
                if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key)));
            return 0.0;
        };
        const double before = status_kib("VmRSS:");
        work();
        const double peak = (status_kib("VmHWM:") - before) / 1024.0;
        const ssize_t written = write(pipe_fd[1], &peak, sizeof(peak));
        _exit(written == sizeof(peak) ? 0 : 1);
    }
    close(pipe_fd[1]);
    double peak = -1.0;
    if (read(pipe_fd[0], &peak, sizeof(peak)) != sizeof(peak)) peak = -1.0;
    close(pipe_fd[0]);
    waitpid(pid, nullptr, 0);
    return peak;
}

// Before anything large is allocated, so that each child starts small.
void peak_memory(const Canopy& c) {
    const double ours = child_peak_mib([&] {
        EmbreeSceneManager s;
        build(s, c, false);
    });
    const double raw = child_peak_mib([&] {
        std::vector<float3> v{{0, 0, 0}, {kSide, 0, 0}, {kSide, kSide, 0}, {0, kSide, 0}};
        std::vector<int3> t{{0, 1, 2}, {0, 2, 3}};
        bench::leaf_triangles(c.leaves, slab_layer(kSide), v, t);
        v.reserve(v.size() + 1);  // Embree reads 16 bytes at the last vertex
        RTCDevice device = rtcNewDevice(nullptr);
        RTCScene scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, v.data(), 0, sizeof(float3),
                                   v.size());
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, t.data(), 0, sizeof(int3), t.size());
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    });
    std::printf("%s: peak memory of the built scene %.0f MiB, raw Embree on the same arrays %.0f MiB (ratio %.2f)\n",
                c.name, ours, raw, ours / raw);
}

// Speed-ups over one worker of the render (1e5 leaves) and of forward photons
// (periodic 1e5-leaf canopy) at 1, 2, 4 and 8 workers: best of three runs
// each, the thread counts alternating within every round.
void thread_scaling() {
    constexpr int kCounts[4] = {1, 2, 4, 8};
    EmbreeSceneManager image, periodic;
    build(image, {"", "", 100000, false}, false);
    build(periodic, {"", "", 100000, false}, true);
    Timing renders[4], photons[4];
    const float heights[3] = {0.0f, 5.0f, 10.0f};
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            RayCounts counts;
            render(image, kCounts[i], counts, renders[i]);
            requests::ForwardRequest forward;
            forward.nx = forward.ny = 10;
            forward.layer_heights = heights;
            forward.layer_height_count = 3;
            forward.num_photons = 400000;
            forward.num_bands = 3;
            forward.num_threads = kCounts[i];
            time_into(photons[i], [&] { embree::render_forward(periodic, forward); });
        }
    }
    std::printf("thread scaling (speed-up over 1 worker; %d CPUs usable here)\n", backend::usable_cpu_count());
    std::printf("  workers                          ");
    for (const int n : kCounts) std::printf("%7d", n);
    std::printf("\n  render, 1e5 leaves               ");
    for (const Timing& t : renders) std::printf("%7.2f", renders[0].wall / t.wall);
    std::printf("\n  forward photons, periodic 1e5    ");
    for (const Timing& t : photons) std::printf("%7.2f", photons[0].wall / t.wall);
    // Work the extra workers add (waiting, contention), apart from what other
    // programs' load takes from the wall time.
    std::printf("\n  processor time over 1 worker's: render");
    for (const Timing& t : renders) std::printf("%7.2f", t.cpu / renders[0].cpu);
    std::printf("\n                          forward photons");
    for (const Timing& t : photons) std::printf("%7.2f", t.cpu / photons[0].cpu);
    std::printf("\n  (one worker: render %.3f s, 4e5 photons %.3f s)\n", renders[0].wall, photons[0].wall);
}

}  // namespace

// Ten renders and nothing else, for a profiler.
void render_only(const Canopy& c, int threads) {
    EmbreeSceneManager s;
    build(s, c, false);
    RayCounts counts;
    Timing best;
    for (int run = 0; run < 10; ++run) render(s, threads, counts, best);
    std::printf("%s: render %.4f s, processor time %.4f s (best of 10, %d thread(s))\n", c.name, best.wall, best.cpu,
                threads);
}

int main(int argc, char** argv) {
    const Canopy canopies[] = {{"1e3", "1e3 leaves", 1000, false},
                               {"1e4", "1e4 leaves", 10000, false},
                               {"1e5", "1e5 leaves", 100000, false},
                               {"1e6", "1e6 leaves", 1000000, false},
                               {"1e6i", "1e6 leaves in 100 instanced trees", 1000000, true}};
    const bool render_alone = argc > 1 && std::strncmp(argv[1], "render", 6) == 0;
    const int render_threads = render_alone && argv[1][6] == '=' ? std::max(1, std::atoi(argv[1] + 7)) : 1;
    if (argc == 2 && std::strcmp(argv[1], "scaling") == 0) {
        thread_scaling();
        return 0;
    }
    const bool everything = argc < 2;
    const bool every_scene = argc < (render_alone ? 3 : 2);
    if (everything) peak_memory(canopies[3]);
    const int all = backend::usable_cpu_count();
    for (const Canopy& c : canopies) {
        bool chosen = every_scene;
        for (int i = 1; i < argc; ++i) chosen = chosen || std::strcmp(argv[i], c.key) == 0;
        if (chosen && render_alone) render_only(c, render_threads);
        else if (chosen) ceiling(c, all);
    }
    if (everything) thread_scaling();
    return 0;
}
