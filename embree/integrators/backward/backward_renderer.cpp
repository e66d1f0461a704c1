#include "embree/integrators/backward/backward_renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/transport/transport_failure.h"
#include "common/transport/transport_fault.h"
#include "common/validation/requests/optical_request_checks.h"
#include "common/validation/value_rules.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/backward_surface_sample.h"
#include "embree/integrators/backward/backward_turbid_sample.h"
#include "embree/integrators/shared/field_program_check.h"
#include "embree/integrators/shared/image_tiles.h"
#include "common/environment/max_depth_override.h"
#include "embree/integrators/shared/worker_team.h"

namespace tarn::embree {
namespace {

float milliseconds_since(std::chrono::system_clock::time_point start) {
    return static_cast<float>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start).count() / 1e6);
}

}  // namespace

ImageResult render_backward(const EmbreeSceneManager& scene, const requests::BackwardRequest& backward,
                            const ProgressCallback& progress, TracedRays* traced_rays) {
    return render_backward(scene.rays("simulating an image"), backward, progress, traced_rays);
}

ImageResult render_backward(const SceneRays& rays, const requests::BackwardRequest& backward,
                            const ProgressCallback& progress, TracedRays* traced_rays) {
    const EmbreeSceneManager& scene = rays.scene();
    validation::check_backward_request(backward);
    const FieldProgramSelection contract = check_field_program_contract(scene, /*raise_constant_to_state=*/true);
    const int32_t spp = backward.spp;
    const int32_t max_depth = backend::apply_max_depth_override(backward.max_depth, "CPU bwd");
    const requests::ProductRequest& request = backward.products;
    const backend::SensorData* view = backward.sensor;

    ImageResult result;
    const backend::SensorData& sensor = view != nullptr ? *view : scene.sensor();
    result.width = sensor.width;
    result.height = sensor.height;
    result.channels = scene.num_bands();
    const int threads = resolve_thread_count(backward.num_threads);
    const uint64_t entries = backend::checked_product(
        "backward image", {static_cast<uint64_t>(std::max(result.width, 0)),
                           static_cast<uint64_t>(std::max(result.height, 0)), static_cast<uint64_t>(std::max(result.channels, 0))});
    backend::require_allocation("backward image buffers",
                                product::image_working_set_values(entries, result.channels, threads, request),
                                sizeof(double) + sizeof(float));
    result.radiance.assign(static_cast<std::size_t>(result.width) * result.height * result.channels, 0.0f);
    result.execution = cpu_execution_record(backend::ExecutionWorkflow::optical_backward, "embree.cpu.optical_backward");
    backend::ExecutionRecord& record = result.execution;
    fill_provenance(record, contract);
    record.pipeline_create_jit_seconds = 0.0;
    record.dispatch_seconds = -1.0;

    BackwardContext ctx = make_backward_context(rays, max_depth, backward.rr_depth, request, &sensor);
    ctx.traced_rays = traced_rays;
    const auto start = std::chrono::system_clock::now();
    product::OpticalImageBuffers buffers(result.radiance.size(), request);
    product::size_products(result, buffers, request);
    // Work items are a tile's next pass. Workers visit the tiles in turn
    // through one counter and take a tile's next pass unless another worker
    // holds the tile or it has finished every pass, so busy regions are shared
    // by all workers and no worker waits for another while some tile is free.
    // A tile's passes run one at a time and in order: each pixel adds its
    // passes in pass order, whichever worker takes them, and the sums do not
    // depend on the thread count.
    const ImageTiles tiles(ctx.width, ctx.height, threads);
    RayLog* const log = traced_rays != nullptr ? traced_rays->log : nullptr;
    if (log != nullptr) {
        // One worker fills the log, in the order a single worker takes the tiles.
        if (threads != 1 || ctx.turbid || ctx.mode != EmissionMode::Optical || ctx.terrain_following)
            throw std::invalid_argument("a ray log records one-thread optical renders of scenes without media");
        log->rays.clear();
        log->overflow = false;
        log->item_starts.clear();
        log->item_starts.reserve(static_cast<std::size_t>(tiles.count) * static_cast<std::size_t>(spp));
    }
    const bool packets = ctx.camera_packets && (traced_rays == nullptr || !traced_rays->single_rays);
    std::atomic<int64_t> next_visit{0};
    // Work items no worker has taken yet. Once none is left a worker with no
    // tile returns at once: spinning until the last tiles finish would take
    // processor time from their workers on a loaded machine.
    std::atomic<int64_t> untaken{static_cast<int64_t>(tiles.count) * spp};
    // Per tile: twice the passes it has finished, plus 1 while a worker holds it.
    std::vector<std::atomic<int32_t>> tile_states(static_cast<std::size_t>(tiles.count));
    // Whether every tile has finished pass s. Tiles before `cursor` are known
    // to have; passes only grow, so the scans of one pass add up to one sweep.
    std::size_t cursor = 0;
    const auto all_passed = [&](int32_t s) {
        while (cursor < tile_states.size() && (tile_states[cursor].load(std::memory_order_acquire) >> 1) > s) ++cursor;
        return cursor == tile_states.size();
    };
    std::atomic<uint32_t> flags{0};

    WorkerTeam team;
    // A ray along the tiles may cross 2**31 - 1 of them, through surfaces or media.
    ctx.rays.set_walk_stop(WalkStop(&team.stop));
    ctx.query.rays.set_walk_stop(WalkStop(&team.stop));
    const auto worker = [&](int) {
        product::OpticalSampleRecord rec;
        SurfaceSamplePacket packet;  // filled anew for every block
        int32_t idle = 0;  // visits in a row that found no work
        while (untaken.load(std::memory_order_relaxed) > 0 && !team.stop.load(std::memory_order_relaxed)) {
            const auto tile = static_cast<int32_t>(next_visit.fetch_add(1, std::memory_order_relaxed) % tiles.count);
            std::atomic<int32_t>& state = tile_states[static_cast<std::size_t>(tile)];
            int32_t held = state.load(std::memory_order_acquire);
            if ((held & 1) != 0 || (held >> 1) >= spp ||
                !state.compare_exchange_strong(held, held | 1, std::memory_order_acquire)) {
                // Every item left is a later pass of a held tile: let its worker run.
                if (++idle >= tiles.count) {
                    std::this_thread::yield();
                    idle = 0;
                }
                continue;
            }
            idle = 0;
            untaken.fetch_sub(1, std::memory_order_relaxed);
            const int32_t s = held >> 1;
            // Runs one piece of a tile's samples, noting the fault it ends with.
            const auto run = [&](auto&& sample) {
                if (flags.load(std::memory_order_relaxed) != 0 || team.stop.load(std::memory_order_relaxed)) return;
                uint32_t fault = 0;
                try {
                    fault = sample();
                } catch (const backend::TransportFailure& f) {  // a ray the scene refused
                    fault = f.code();
                }
                // An error of the render ends it; transport failures are reported together.
                if (transport::transport_error_of(fault) != transport::TransportError::none)
                    transport::raise_transport_fault(fault);
                if (fault != 0) flags.fetch_or(fault, std::memory_order_relaxed);
            };
            // The kind of sample is chosen once per tile.
            const auto run_tile = [&](auto&& sample) {
                tiles.for_each_pixel(tile, [&](int32_t x, int32_t y) { run([&] { return sample(x, y); }); });
            };
            if (log != nullptr) log->item_starts.push_back(log->rays.size());
            if (packets) {
                // Blocks of 4 x 2 pixels, whose primary rays are traced together.
                tiles.for_each_block(tile, 4, 2, [&](const int32_t* xs, const int32_t* ys, int count) {
                    packet.count = 0;
                    run([&] {
                        begin_backward_surface_packet(ctx, xs, ys, count, s, packet, log);
                        return 0u;
                    });
                    for (int k = 0; k < packet.count; ++k) {
                        run([&] {
                            finish_backward_surface_sample(ctx, packet, k, buffers, rec, log);
                            return 0u;
                        });
                    }
                });
            } else if (ctx.turbid) {
                run_tile([&](int32_t x, int32_t y) { return trace_backward_turbid_sample(ctx, x, y, s, buffers, rec); });
            } else if (log != nullptr) {
                run_tile([&](int32_t x, int32_t y) {
                    trace_logged_backward_surface_sample(ctx, x, y, s, buffers, rec, *log);
                    return 0u;
                });
            } else {
                run_tile([&](int32_t x, int32_t y) {
                    trace_backward_surface_sample(ctx, x, y, s, buffers, rec);
                    return 0u;
                });
            }
            // After a tile's last pass its worker, with the tile's sums at hand, makes its products.
            if (s + 1 == spp) {
                const auto bands = static_cast<std::size_t>(std::max(result.channels, 0));
                tiles.for_each_row(tile, [&](int32_t y, int32_t x0, int32_t x1) {
                    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(tiles.width);
                    product::finalize_entries(result, buffers, spp, request, (row + x0) * bands, (row + x1) * bands);
                });
            }
            state.store((s + 1) << 1, std::memory_order_release);
            if (progress) {
                std::lock_guard<std::mutex> lock(team.mutex);
                team.progress.notify_all();
            }
        }
        if (traced_rays != nullptr) {
            traced_rays->closest.fetch_add(rec.closest_rays, std::memory_order_relaxed);
            traced_rays->shadow.fetch_add(rec.shadow_rays, std::memory_order_relaxed);
        }
    };
    const auto report = [&] {
        if (!progress) return;
        for (int32_t s = 0; s < spp; ++s) {
            cursor = 0;
            {
                std::unique_lock<std::mutex> lock(team.mutex);
                team.wait(lock, [&] { return all_passed(s) || team.stop.load() || team.all_finished(threads); });
                if (!all_passed(s)) return;  // a worker failed
            }
            progress(s + 1, spp, milliseconds_since(start));
        }
    };
    team.run(threads, worker, report);

    result.native_error_flags = static_cast<int32_t>(flags.load());
    if (result.native_error_flags != 0) {
        // A failed render returns no products: a zero image and nothing else.
        std::fill(result.radiance.begin(), result.radiance.end(), 0.0f);
        result.standard_error.clear();
        result.event_aov.clear();
        result.scattering_order.clear();
        result.scattering_order_count = 0;
    } else {
        record.dispatch_seconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start).count() / 1e9;
    }
    return result;
}

}  // namespace tarn::embree
