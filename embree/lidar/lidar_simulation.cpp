/*
 * Runs a whole LiDAR request: checks first, then tracing by a team of threads that claim pulses
 * from a shared counter, then the steps that need all pulses at once. In direct mode the threads'
 * records are joined and put in pulse order. In waveform mode each pulse fills its own slice, and
 * returns are extracted once the receiver kernel has been applied. Both modes end in the same
 * count and timeline summary.
 */
#include "embree/lidar/lidar_simulation.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "common/lidar/lidar_beam_direction.h"
#include "common/lidar/lidar_pulse_footprint.h"
#include "common/lidar/lidar_receiver_kernel.h"
#include "common/lidar/lidar_return_extraction.h"
#include "common/lidar/lidar_return_timeline.h"
#include "common/lidar/lidar_waveform_grid.h"
#include "common/validation/requests/lidar_request_checks.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/field_program_check.h"
#include "embree/integrators/shared/worker_team.h"
#include "embree/lidar/lidar_pulse_tracer.h"

namespace tarn::embree {

lidar::LidarResult simulate_lidar(const EmbreeSceneManager& scene, const requests::LidarRequest& r,
                           const ProgressCallback& progress) {
    scene.rays("LiDAR simulation");  // refuses an unbuilt scene before anything else
    // LiDAR reads the materials and media, never the scene's sun or skies.
    scene.check_spectral_reads(HostScene::SpectralReads::materials_and_media);
    scene.require_optical_mode("LiDAR pulses");
    validation::check_lidar_arrays(r);
    validation::check_lidar_timeline(r);
    const FieldProgramSelection contract = check_field_program_contract(scene, /*raise_constant_to_state=*/false);
    // Every size and range is checked before any work.
    validation::check_lidar_request(r, scene.num_bands());
    // The tracer requires unit vectors, so it gets these and not the request's raw directions; the
    // extraction uses the same ones.
    const std::vector<float> directions = lidar::normalized_lidar_pulse_directions(
        r.pulse_directions.data, static_cast<std::size_t>(r.pulse_directions.size), r.num_pulses);
    const lidar::LidarWaveformGrid grid =
        lidar::compile_lidar_waveform_grid(r.min_range, r.max_range, r.range_resolution, r.num_wavelengths);
    const int64_t waveform_length = r.direct_mode ? 0 : lidar::lidar_waveform_length(grid, r.num_pulses);
    // The tracer keeps a reference to the footprint, so it must stay alive and unchanged until the
    // team has finished.
    const lidar::LidarPulseFootprint footprint =
        lidar::lidar_pulse::compile(r.beam_samples_per_dim, r.direct_mode);
    const lidar::LidarGaussianKernelV1 kernel = lidar::lidar_receiver::compile(r.pulse_fwhm_ns, r.range_resolution);

    const int threads = resolve_thread_count(r.num_threads);
    std::printf("LiDAR (CPU): %d pulses, %d beam samples, %s mode, %d threads\n", r.num_pulses,
                static_cast<int>(footprint.weights.size()), r.direct_mode ? "direct" : "waveform", threads);
    std::fflush(stdout);
    const auto start = std::chrono::system_clock::now();
    lidar::LidarResult result;
    result.num_bins = grid.num_bins;
    result.execution = r.direct_mode ? cpu_execution_record(backend::ExecutionWorkflow::lidar_point_cloud,
                                                            "embree.cpu.lidar_point_cloud")
                                     : cpu_execution_record(backend::ExecutionWorkflow::lidar_waveform,
                                                            "embree.cpu.lidar_waveform");
    backend::ExecutionRecord& e = result.execution;
    fill_provenance(e, contract);
    e.pipeline_create_jit_seconds = 0.0;

    // Pulses are aimed: at a corner of the ground, say.
    const LidarPulseTracer tracer(scene.aimed_rays("LiDAR simulation"), footprint, grid,
                                  LidarBeamSettings{r.beam_half_angle_rad, r.pulse_energy, r.sensor_area});
    // Each fetch_add hands out a different pulse, so no two threads trace the same one, and a
    // thread busy with a slow pulse does not hold up the others. Unless stopped early, each thread
    // ends on its first number at or beyond num_pulses: with 10 pulses and 4 threads the counter
    // finishes at 14.
    std::atomic<int32_t> next{0};
    WorkerTeam team;
    const auto origin_of = [&](int32_t p) {
        const float* o = r.pulse_origins.data + 3 * p;
        return float3{o[0], o[1], o[2]};
    };
    const auto direction_of = [&](int32_t p) {
        return float3{directions[3 * p], directions[3 * p + 1], directions[3 * p + 2]};
    };
    if (r.direct_mode) {
        // One list per thread lets trace_direct append without a lock.
        std::vector<std::vector<lidar::LidarReturnRecord>> per_thread(static_cast<std::size_t>(threads));
        team.run(threads, [&](int t) {
            for (int32_t p = next.fetch_add(1); p < r.num_pulses && !team.stop.load(); p = next.fetch_add(1))
                tracer.trace_direct(p, origin_of(p), direction_of(p), per_thread[static_cast<std::size_t>(t)]);
        });
        for (const auto& points : per_thread) result.points.insert(result.points.end(), points.begin(), points.end());
        // Pulse order, whichever thread traced which pulse: the devices' order too.
        lidar::lidar_returns::order_by_pulse(result.points, r.num_pulses);
    } else {
        result.waveform.assign(static_cast<std::size_t>(waveform_length), 0.0f);
        // Floats per pulse: with 200 bins and 3 bands a slice is 600, so pulse 2 starts at 1200.
        // The slices do not overlap, so threads write to the shared vector without a lock.
        const std::size_t slice = static_cast<std::size_t>(grid.num_bins) * static_cast<std::size_t>(r.num_wavelengths);
        team.run(threads, [&](int) {
            LidarPulseTracer::Scratch scratch = tracer.make_scratch();
            // The stop flag is also handed to the tracer, because one pulse can have so many beam
            // samples that testing between pulses alone would react late.
            for (int32_t p = next.fetch_add(1); p < r.num_pulses && !team.stop.load(); p = next.fetch_add(1))
                tracer.trace_waveform(origin_of(p), direction_of(p), scratch, result.waveform.data() + p * slice,
                                      &team.stop);
        });
        // Works on result.waveform itself, so both the extraction below and the caller see the
        // waveform after the receiver response, not the raw one.
        lidar::lidar_receiver::apply(result.waveform, r.num_pulses, grid.num_bins, r.num_wavelengths, kernel);
        lidar::lidar_returns::extract(result.waveform, r.pulse_origins.data, directions.data(), r.num_pulses,
                                        grid.num_bins, r.num_wavelengths, r.min_range, r.range_resolution,
                                        r.peak_threshold, r.max_returns_per_pulse, result.points);
    }
    result.num_returns = static_cast<int32_t>(result.points.size());
    // Covers the tracing and the return extraction, but not the checks before or the timeline
    // after. A span of 2,500,000 ns is reported as 2.5 ms to the callback and as 0.0025 s in the
    // record.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start);
    if (progress) progress(r.num_pulses, r.num_pulses, static_cast<float>(ns.count() / 1e6));
    e.dispatch_seconds = ns.count() / 1e9;
    result.timeline = lidar::summarize_lidar_return_timeline(result.points, r.pulse_times.data, r.num_pulses);
    return result;
}

}  // namespace tarn::embree
