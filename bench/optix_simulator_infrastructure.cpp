// The OptiX simulator's host infrastructure on the emulated device over the
// project's OptiX test library, as ratios: SHA-256 of a 50 MB module file
// against reading it; build_sbt for 1,000 meshes against one upload of the
// same bytes; and the twin's optixTrace against the CPU scene's closest-hit
// query on the same scene and rays (the emulation's overhead), one thread.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/contract/file_digest.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "optix/context/optix_context.h"
#include "optix/device/device_buffer.h"
#include "optix/emulation/twin_device_api.h"
#include "optix/simulator/simulator.h"

namespace {

namespace fs = std::filesystem;
namespace twin = tarn::optix::twin;
using Clock = std::chrono::steady_clock;

// Runs `f` `repeats` times and returns the shortest wall time in seconds, so that a disturbance in
// one run does not reach the figure. The call is timed whole: setup that must not count belongs
// outside `f`. With no repeats the result stays at 1e30.
template <class F>
double best_seconds(int repeats, F&& f) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Grid mesh of 2 n^2 triangles over the unit square, gently waved.
void grid(int n, std::vector<float>& v, std::vector<unsigned>& t) {
    // Vertices go row by row, x fastest, so vertex (x, y) has index y * (n + 1) + x; the triangle
    // loop below relies on that order. For n = 50 there are 51 * 51 = 2,601 vertices.
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            v.insert(v.end(), {x / float(n), y / float(n), 0.1f * std::sin(7.0f * x / n) * std::cos(5.0f * y / n)});
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The cell's corner nearest the origin. Both triangles share the diagonal from `q` to
            // `q + n + 2`; for n = 50 the first cell gives 0, 1, 52 and 0, 52, 51, and the whole
            // grid 2 * 50 * 50 = 5,000 triangles.
            const unsigned q = static_cast<unsigned>(y * (n + 1) + x);
            t.insert(t.end(), {q, q + 1, q + n + 2, q, q + n + 2, q + n + 1});
        }
}

// The scene, rays and tally of the emulated launch. The ray generation lambda registered in `main`
// captures nothing and reaches them through the global instance.
struct TraceBench {
    OptixTraversableHandle top = 0;
    std::vector<twin::Float3> origins;
    // Summed over all the launches and not reset between them, so the report divides it by the
    // number of runs.
    long hits = 0;
};
TraceBench g_bench;

}  // namespace

int main() {
    // Loaded before the context below is created. RTLD_NOW resolves the library's symbols here, so
    // that an incomplete one fails at this check and not during a measurement; RTLD_GLOBAL offers
    // its symbols to libraries loaded later.
    if (dlopen(TARN_BENCH_NVOPTIX_LIBRARY, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        std::printf("OptiX test library not found: %s\n", dlerror());
        return 1;
    }
    // The process id keeps runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tarn-optix-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // 1. SHA-256 of a 50 MB file against reading it.
    {
        const std::string path = (dir / "large.ptx").string();
        // 50 * 2^20 = 52,428,800 bytes, so the MB of the printed rate are units of 2^20 bytes.
        std::string bytes(50u << 20, '\0');
        std::mt19937 rng(1);
        for (char& c : bytes) c = static_cast<char>(rng());
        std::ofstream(path, std::ios::binary) << bytes;
        const double read = best_seconds(3, [&] { (void)read_all(path); });
        const double hashed = best_seconds(3, [&] { (void)tarn::backend::artifact_file_sha256(path); });
        std::printf("SHA-256 of a 50 MB file: %.0f MB/s (%.2f x the time of reading it)\n", 50.0 / hashed,
                    hashed / read);
    }

    auto context = std::make_shared<tarn::OptiXContext>(0, "");
    // Each file holds one line, such as "module optical_hit" in optical_hit.ptx. They are written
    // before the simulator that is given this directory.
    for (const char* name : {"optical_hit", "optical_miss", "backward_optical_passive_sampled"}) {
        std::ofstream(dir / (std::string(name) + ".ptx")) << "module " << name;
    }
    {
        // Lives in an inner block, as do the device buffers below, so that they are destroyed
        // before the context is released and the directory removed.
        tarn::optix::Simulator simulator(context, dir.string());
        simulator.ensure_backward_pipeline(false, false, false, false, false);

        // 2. build_sbt for 1,000 meshes against one upload of its records.
        std::vector<tarn::optix::HitGroupBytes> meshes(1000);
        const double built = best_seconds(5, [&] { simulator.build_sbt({meshes.data(), meshes.size()}); });
        // Two records of 80 bytes for each of the 1,000 meshes: 160,000 bytes, the 160 KB of the
        // printed line.
        std::vector<unsigned char> records(2000 * 80, 1);
        tarn::cuda::DeviceBuffer<unsigned char> device;
        device.allocate(records.size());
        // The allocation stays outside the timing; the copy alone is the yardstick.
        const double copied = best_seconds(5, [&] {
            tarn::cuda::copy_to_device(device.data(), records.data(), records.size());
        });
        std::printf("build_sbt, 1,000 meshes: %.3f ms (%.1f x one upload of its 160 KB of records)\n", built * 1e3,
                    built / copied);

        // 3. Twin trace against the CPU scene: 100 instances of a 5,000-triangle grid.
        std::vector<float> v;
        std::vector<unsigned> t;
        grid(50, v, t);
        // Owns every device buffer made by `upload`, up to the end of the block. Acceleration
        // structures and instances refer to this memory by address, so nothing may be dropped
        // before the last launch. The addresses handed out also rely on a buffer keeping its
        // allocation when the vector grows.
        std::vector<tarn::cuda::DeviceBuffer<unsigned char>> keep;
        const auto upload = [&](const void* data, std::size_t bytes) {
            keep.emplace_back();
            keep.back().allocate(bytes);
            tarn::cuda::copy_to_device(keep.back().data(), data, bytes);
            return reinterpret_cast<CUdeviceptr>(keep.back().data());
        };
        // OptiX builds in two steps: it first reports the sizes it needs, then builds into memory
        // the caller provides. The returned handle is usable only while the output buffer lives,
        // which `keep` sees to.
        const auto build = [&](const OptixBuildInput& input) {
            OptixAccelBuildOptions options{OPTIX_BUILD_FLAG_PREFER_FAST_TRACE, OPTIX_BUILD_OPERATION_BUILD};
            OptixAccelBufferSizes sizes{};
            optixAccelComputeMemoryUsage(context->optix_context, &options, &input, 1, &sizes);
            // As large as the larger of the two sizes, so that one host array can fill both
            // buffers.
            std::vector<unsigned char> zeros(std::max(sizes.tempSizeInBytes, sizes.outputSizeInBytes));
            const CUdeviceptr temp = upload(zeros.data(), sizes.tempSizeInBytes);
            const CUdeviceptr output = upload(zeros.data(), sizes.outputSizeInBytes);
            OptixTraversableHandle handle = 0;
            optixAccelBuild(context->optix_context, nullptr, &options, &input, 1, temp, sizes.tempSizeInBytes, output,
                            sizes.outputSizeInBytes, &handle, nullptr, 0);
            return handle;
        };
        const CUdeviceptr vertices = upload(v.data(), v.size() * 4);
        // One entry per SBT record of the input, here one. The build input holds pointers to
        // `flags` and `vertices`, so both must outlive the call to `build`.
        const unsigned flags = 0;
        OptixBuildInput triangles{};
        triangles.type = OPTIX_BUILD_INPUT_TYPE_TRIANGLES;
        triangles.triangleArray.vertexBuffers = &vertices;
        triangles.triangleArray.numVertices = static_cast<unsigned>(v.size() / 3);
        triangles.triangleArray.vertexFormat = OPTIX_VERTEX_FORMAT_FLOAT3;
        triangles.triangleArray.indexBuffer = upload(t.data(), t.size() * 4);
        triangles.triangleArray.numIndexTriplets = static_cast<unsigned>(t.size() / 3);
        triangles.triangleArray.indexFormat = OPTIX_INDICES_FORMAT_UNSIGNED_INT3;
        triangles.triangleArray.flags = &flags;
        triangles.triangleArray.numSbtRecords = 1;
        const OptixTraversableHandle gas = build(triangles);

        tarn::embree::EmbreeSceneManager cpu;
        std::vector<tarn::float3> cv;
        // The CPU scene gets the very same vertices and indices, regrouped from flat arrays into
        // triples.
        for (std::size_t i = 0; i < v.size(); i += 3) cv.push_back({v[i], v[i + 1], v[i + 2]});
        std::vector<tarn::int3> ct;
        for (std::size_t i = 0; i < t.size(); i += 3) {
            ct.push_back({int(t[i]), int(t[i + 1]), int(t[i + 2])});
        }
        const int32_t mesh = cpu.add_mesh(cv, {}, ct, 0, {});
        std::vector<OptixInstance> instances;
        for (int i = 0; i < 100; ++i) {
            OptixInstance inst{};
            // Row-major 3 x 4 matrix with the translation in entries 3 and 7. Instance 37 lands at
            // x = 7, y = 3, so the unit grids tile a 10 x 10 square. Both scenes take the same
            // array.
            const float transform[12] = {1, 0, 0, float(i % 10), 0, 1, 0, float(i / 10), 0, 0, 1, 0};
            std::copy(transform, transform + 12, inst.transform);
            inst.instanceId = static_cast<unsigned>(i);
            // All bits set, so the ray's mask of 0xff below culls no instance.
            inst.visibilityMask = 0xff;
            inst.traversableHandle = gas;
            instances.push_back(inst);
            cpu.add_instance(mesh, transform);
        }
        cpu.build();
        OptixBuildInput top{};
        top.type = OPTIX_BUILD_INPUT_TYPE_INSTANCES;
        top.instanceArray.instances = upload(instances.data(), instances.size() * sizeof(OptixInstance));
        top.instanceArray.numInstances = 100;
        g_bench.top = build(top);
        // All instances share one mesh, so a table for a single mesh replaces the one for 1,000
        // before the launches.
        std::vector<tarn::optix::HitGroupBytes> one(1);
        simulator.build_sbt({one.data(), one.size()});

        const int rays = 1 << 16;
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> u(0.0f, 10.0f);
        // The waves stay within 0.1 of z = 0, so rays that start at z = 2 over the tiled square
        // and point straight down begin above the surface.
        for (int i = 0; i < rays; ++i) g_bench.origins.push_back({u(rng), u(rng), 2.0f});
        twin::register_program("__raygen__backward", [] {
            // The launch is `rays` x 1, so the x index alone picks the origin. `p0` starts at 0
            // and the closest-hit program sets it to 1, which makes it the ray's contribution to
            // the tally.
            const twin::Uint3 i = twin::optixGetLaunchIndex();
            unsigned p0 = 0, p1 = 0;
            twin::optixTrace(g_bench.top, g_bench.origins[i.x], {0, 0, -1}, 0.0f, 1e30f, 0.0f, 0xff, 0, 0, 2, 0, p0,
                             p1);
            g_bench.hits += p0;
        });
        twin::register_program("__closesthit__radiance", [] { twin::optixSetPayload_0(1); });
        simulator.allocate_buffers(1, 1);
        const auto table = simulator.table(tarn::optix::PipelineVariant::backward_passive_sampled);
        const auto pipeline = simulator.pipeline(tarn::optix::PipelineVariant::backward_passive_sampled);
        const double twin_seconds = best_seconds(3, [&] {
            simulator.launch(pipeline, table, tarn::optix::LaunchParams{}, rays, 1, context->stream);
        });
        long cpu_hits = 0;
        const double cpu_seconds = best_seconds(3, [&] {
            for (const twin::Float3& o : g_bench.origins) {
                cpu_hits += cpu.rays("tracing rays").trace_ray({o.x, o.y, o.z}, {0, 0, -1}, 0.0f, 1e30f, false).hit;
            }
        });
        // Both ratios of time are ratios of rate, as the number of rays is equal. The hit counts
        // are per run and let the reader check that both sides met the same geometry.
        std::printf("Twin trace: %.2f Mrays/s, %.3f x the CPU scene's closest-hit rate (%.2f Mrays/s; %ld, %ld hits)\n",
                    rays / twin_seconds * 1e-6, cpu_seconds / twin_seconds, rays / cpu_seconds * 1e-6,
                    g_bench.hits / 3, cpu_hits / 3);
        // Takes the lambdas registered above out again once the last launch is done.
        twin::clear_programs();
    }
    context.reset();
    fs::remove_all(dir);
    return 0;
}
