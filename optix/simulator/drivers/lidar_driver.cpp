// The LiDAR driver: every pulse traced from its beam footprint in launch
// batches, then on the device the receiver response and the return
// extraction (waveform mode), or the direct records widened to point
// records. The shared LiDAR checks run before any buffer; directions are
// normalised as the CPU does; the optical table is rebuilt on every call.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/lidar/lidar_beam_direction.h"
#include "common/lidar/lidar_pulse_footprint.h"
#include "common/lidar/lidar_receiver_kernel.h"
#include "common/lidar/lidar_return_extraction.h"
#include "common/lidar/lidar_return_timeline.h"
#include "common/lidar/lidar_waveform_grid.h"
#include "common/validation/request_validators.h"
#include "common/validation/requests/lidar_request_checks.h"
#include "common/validation/value_rules.h"
#include "optix/device/device_buffer.h"
#include "optix/kernels/point_cloud.h"
#include "optix/kernels/receiver_response.h"
#include "optix/products/lidar_direct_records.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/drivers/built_scene_check.h"
#include "optix/simulator/drivers/driver_identity.h"
#include "optix/simulator/drivers/photon_driver_support.h"
#include "optix/simulator/launch_grid_batches.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

// Floats in one record as the device writes it in direct mode. The host widens these to
// kPointRecordFloats before they join the result, so the two sizes must not be mixed when a buffer
// is sized or indexed.
constexpr std::size_t kDirectRecordFloats = 6;
// Floats in one finished point. The same stride sizes the device return slots, steps through the
// flat host vector and fills result.points, so a change here has to match the layout that the
// extraction kernel and append_direct_records write.
constexpr std::size_t kPointRecordFloats = 8;

// Allocates a device buffer and fills it from host memory. The two step names go to check_cuda, so
// a failed allocation and a failed copy can be told apart. With a count of zero the copy is
// skipped, and values is not read.
template <class T>
cuda::DeviceBuffer<T> upload_buffer(const T* values, std::size_t count, const char* alloc_step,
                                    const char* upload_step) {
    cuda::DeviceBuffer<T> buffer;
    check_cuda(buffer.allocate(count), alloc_step);
    if (count > 0) check_cuda(cuda::copy_to_device(buffer.data(), values, count * sizeof(T)), upload_step);
    return buffer;
}

// The counterpart of upload_buffer for memory the device adds to or counts in. Freshly allocated
// device memory has no defined content, so it is cleared before a launch can read it.
template <class T>
cuda::DeviceBuffer<T> zeroed_buffer(std::size_t count, const char* alloc_step, const char* zero_step) {
    cuda::DeviceBuffer<T> buffer;
    check_cuda(buffer.allocate(count), alloc_step);
    if (count > 0) check_cuda(cuda::fill_zero(buffer.data(), count * sizeof(T)), zero_step);
    return buffer;
}

// Copies the first count elements back to the host. The count is the caller's and is not compared
// with the buffer's size, so it must not exceed what was allocated.
template <class T>
std::vector<T> download(const cuda::DeviceBuffer<T>& buffer, std::size_t count, const char* step) {
    std::vector<T> host(count);
    if (count > 0) check_cuda(cuda::copy_to_host(host.data(), buffer.data(), count * sizeof(T)), step);
    return host;
}

// Takes a steady clock start, so a change of the system time during a run cannot distort the
// measured interval.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Runs one request from start to end: scene and identity checks, request checks, uploads, the ray
// launch, then the branch for the mode. In waveform mode two further device steps turn the raw
// waveform into returns; in direct mode the launch itself writes the records. Both branches end in
// the same flat vector of eight floats per point, from which the timeline and the result points
// are made.
lidar::LidarResult Simulator::simulate_lidar(SceneManager& scene, const requests::LidarRequest& r) {
    require_built_scene(scene);
    scene.check_spectral_reads(HostScene::SpectralReads::materials_and_media);  // LiDAR reads no sun or sky
    scene.require_optical_mode("LiDAR pulses");
    // The identity check comes in two halves because the pipeline variant depends on the profile
    // the first half returns, and the second half needs the hash of the module that variant uses.
    const backend::FieldProgramRequirements compiler = begin_identity_check(scene);
    const SceneData data = scene.get_scene_data();
    // The constant pipeline is taken when the scene has no turbid medium and its field profile is
    // constant. One turbid medium is enough to select the general pipeline, even with a constant
    // profile, and the artifact is then recorded as reconstructed.
    const bool turbid = data.optical_turbid_medium_count > 0;
    const bool constant = !turbid && compiler.profile == backend::FieldProgramProfile::constant;
    const PipelineVariant variant = constant ? PipelineVariant::lidar_constant : PipelineVariant::lidar;
    const backend::NativeArtifact artifact = finish_identity_check(
        compiler, turbid, constant ? backend::FieldProgramProfile::constant : backend::FieldProgramProfile::reconstructed,
        data.band_count, module_artifact_sha256(*this, {variant_recipe(variant).module, "optical_hit", "optical_miss"}));

    // The pipeline time starts here and stops after ensure_lidar_pipeline, so it also contains the
    // request checks and the host preparation between the two.
    const auto created_from = std::chrono::steady_clock::now();
    init();
    // Refused first, because the count is later cast to unsigned types, where a negative value
    // would turn into a huge size.
    if (r.num_pulses < 1) throw std::runtime_error("No pulses to simulate.");
    validation::check_lidar_arrays(r);
    validation::check_lidar_timeline(r);
    validation::check_lidar_request(r, scene.num_bands());
    // The device keeps a waveform's returns in slots of at least one per pulse.
    backend::require_at_least("max_returns_per_pulse", r.max_returns_per_pulse, 1);
    const std::vector<float> directions = lidar::normalized_lidar_pulse_directions(
        r.pulse_directions.data, static_cast<std::size_t>(r.pulse_directions.size), r.num_pulses);
    // The bin count compiled here is used for the waveform length, the launch parameters and both
    // waveform kernels. Taking it from one place keeps their indexing in step.
    const lidar::LidarWaveformGrid grid =
        lidar::compile_lidar_waveform_grid(r.min_range, r.max_range, r.range_resolution, r.num_wavelengths);
    // Zero in direct mode, so the two waveform buffers below are requested with no elements and
    // their clearing is skipped.
    const std::int64_t waveform_length = r.direct_mode ? 0 : lidar::lidar_waveform_length(grid, r.num_pulses);
    const lidar::LidarPulseFootprint footprint = lidar::lidar_pulse::compile(r.beam_samples_per_dim, r.direct_mode);
    const lidar::LidarGaussianKernelV1 kernel = lidar::lidar_receiver::compile(r.pulse_fwhm_ns, r.range_resolution);
    const auto samples = static_cast<std::int32_t>(footprint.weights.size());
    // Widened to 64 bits before multiplying. For example, 3,000,000 pulses with 1,000 beam samples
    // give 3,000,000,000, which a signed 32-bit product could not hold.
    const std::uint64_t pulses = static_cast<std::uint64_t>(r.num_pulses);
    backend::require_native_index(pulses * static_cast<std::uint64_t>(samples), "LiDAR pulses x beam samples");
    // Each pulse owns a fixed block of max_returns_per_pulse slots, so 100,000 pulses with 5
    // returns need 500,000 slots. Direct mode has no slots, which is why the check below is
    // skipped there.
    const std::uint64_t slot_count = pulses * static_cast<std::uint64_t>(r.max_returns_per_pulse);
    if (!r.direct_mode) backend::require_native_index(slot_count, "LiDAR return slots");

    ensure_lidar_pipeline(constant);
    const double pipeline_seconds = seconds_since(created_from);

    // Origins and directions are packed as three floats per pulse.
    const std::size_t vector_floats = 3 * static_cast<std::size_t>(r.num_pulses);
    const cuda::DeviceBuffer<float> origins =
        upload_buffer(r.pulse_origins.data, vector_floats, "lidar pulse origins", "up_ori");
    const cuda::DeviceBuffer<float> unit_directions =
        upload_buffer(directions.data(), vector_floats, "lidar pulse directions", "up_dir");
    const std::int32_t bands = data.band_count;
    // The path buffers of one launch batch.
    const auto paths = static_cast<std::int32_t>(largest_launch_box(
        static_cast<std::uint32_t>(samples), static_cast<std::uint32_t>(r.num_pulses), 1, launch_batch_items()));
    if (buffer_size().first < paths) allocate_buffers(paths, bands);
    const cuda::DeviceBuffer<float> beam_offsets =
        upload_buffer(footprint.offsets.data(), footprint.offsets.size(), "lidar beam xy", "up_beam");
    const cuda::DeviceBuffer<float> beam_weights =
        upload_buffer(footprint.weights.data(), footprint.weights.size(), "lidar beam weights", "up_bw");

    const auto waveform_values = static_cast<std::size_t>(waveform_length);
    const cuda::DeviceBuffer<float> raw = zeroed_buffer<float>(waveform_values, "lidar raw waveform", "zero_wf");
    const cuda::DeviceBuffer<float> convolved =
        zeroed_buffer<float>(waveform_values, "lidar convolved waveform", "zero_convolved_wf");
    // Declared outside the branch so that the buffers of either mode live until the function
    // returns. The launch parameters hold bare device addresses and do not keep the memory alive.
    cuda::DeviceBuffer<float> receiver;
    cuda::DeviceBuffer<std::int32_t> active_ranges;
    cuda::DeviceBuffer<float> return_slots;
    cuda::DeviceBuffer<std::int32_t> peak_counts;
    cuda::DeviceBuffer<float> direct_points;
    cuda::DeviceBuffer<std::int32_t> direct_count;
    // Direct mode has room for one record per pulse. The counter starts at zero because the device
    // threads reserve their slots through it.
    if (r.direct_mode) {
        check_cuda(direct_points.allocate(pulses * kDirectRecordFloats), "lidar direct points");
        direct_count = zeroed_buffer<std::int32_t>(1, "lidar direct count", "zero_dcnt");
    } else {
        receiver = upload_buffer(kernel.weights.data(), kernel.weights.size(), "lidar convolution kernel",
                                 "up_conv_kernel");
        // Two integers per pulse, left uncleared: the receiver response fills them before the
        // return extraction reads them.
        check_cuda(active_ranges.allocate(pulses * 2), "lidar active ranges");
        check_cuda(return_slots.allocate(slot_count * kPointRecordFloats), "lidar return slots");
        check_cuda(peak_counts.allocate(pulses), "lidar peak counts");
    }

    const std::vector<HitGroupData> hit_groups = scene.get_hitgroup_data();
    build_sbt(HitGroupDataList(hit_groups));
    const OptixShaderBindingTable& sbt =
        optical_table_for(variant, raygen_group(variant), "sbt_lidar", "sbt_lidar_up");

    // Value-initialised, so the fields of the mode that is not in use keep their defaults instead
    // of holding stray addresses.
    LaunchParams params{};
    params.scene = data;
    params.hits = device_address(buffers_.hits);
    params.path_count = paths;
    params.band_count = bands;
    // With a depth limit of 1, a roulette depth of 999 lies out of reach of these paths.
    params.max_depth = 1;
    params.roulette_depth = 999;
    params.stream_index = 1;
    params.pulse_origins = device_address(origins.data());
    params.pulse_directions = device_address(unit_directions.data());
    params.pulse_count = r.num_pulses;
    params.beam_offsets = device_address(beam_offsets.data());
    params.beam_weights = device_address(beam_weights.data());
    params.beam_sample_count = samples;
    params.beam_half_angle = r.beam_half_angle_rad;
    params.pulse_energy = r.pulse_energy;
    params.sensor_area = r.sensor_area;
    params.range_resolution = r.range_resolution;
    params.min_range = r.min_range;
    params.max_range = r.max_range;
    params.range_bins = grid.num_bins;
    params.wavelength_count = r.num_wavelengths;
    params.lidar_one = 1;
    params.direct_mode = r.direct_mode ? 1 : 0;
    // One of two disjoint groups of outputs is bound: the record buffer with its counter and
    // capacity, or the waveform buffers with the settings of the receiver and the peak search.
    if (r.direct_mode) {
        params.point_records = device_address(direct_points.data());
        params.point_counter = device_address(direct_count.data());
        params.direct_pulse_count = r.num_pulses;
    } else {
        params.raw_waveform = device_address(raw.data());
        params.convolved_waveform = device_address(convolved.data());
        params.return_slots = device_address(return_slots.data());
        // Narrowed to 32 bits here; in this mode slot_count has already passed
        // require_native_index.
        params.return_capacity = static_cast<std::int32_t>(slot_count);
        params.receiver_kernel = device_address(receiver.data());
        params.kernel_length = static_cast<std::int32_t>(kernel.weights.size());
        params.kernel_half = kernel.half_width;
        params.peak_threshold = r.peak_threshold;
        params.max_returns = r.max_returns_per_pulse;
    }

    // A beam sample whose media cannot be found reports it in the status word.
    const cuda::DeviceBuffer<std::uint32_t> status = transport_status_word(turbid && !r.direct_mode, params);

    const auto dispatch_from = std::chrono::steady_clock::now();
    // The launch grid is beam samples by pulses by one. The path buffers were sized from the same
    // extents and the same batch limit, so a change to the grid here must be made in the
    // largest_launch_box call as well.
    launch_batches(pipeline(variant), sbt, params, static_cast<unsigned>(samples),
                   static_cast<unsigned>(r.num_pulses), 1, nullptr, {"params_up", "lidar_launch", "lidar_sync"});
    // Covers the ray launch alone. The receiver response, the return extraction and the downloads
    // are not part of the dispatch time.
    const double dispatch_seconds = seconds_since(dispatch_from);
    // Placed before the downloads, so a reported fault ends the call with an exception instead of
    // a result built from an incomplete waveform.
    raise_reported_fault(status);  // as the CPU refuses a pulse whose media it cannot find

    lidar::LidarResult result;
    result.num_bins = grid.num_bins;
    result.execution = r.direct_mode
                           ? execution_record(backend::ExecutionWorkflow::lidar_point_cloud, "lidar_point_cloud",
                                              artifact, compiler, pipeline_seconds, dispatch_seconds)
                           : execution_record(backend::ExecutionWorkflow::lidar_waveform, "lidar_waveform", artifact,
                                              compiler, pipeline_seconds, dispatch_seconds);
    // A flat list with eight floats per point, filled by either branch.
    std::vector<float> points;
    if (r.direct_mode) {
        // The counter is clamped to the number of records the buffer can hold, which keeps the
        // download inside it. With 1,000 pulses, a count of 640 downloads 640 records of six
        // floats, and a count of zero leaves points empty.
        const std::int32_t count = download(direct_count, 1, "dl_dcnt")[0];
        const std::int32_t n = std::min(count, r.num_pulses);
        if (n > 0) {
            const std::vector<float> direct =
                download(direct_points, static_cast<std::size_t>(n) * kDirectRecordFloats, "dl_dpts");
            product::lidar_returns::append_direct_records(direct, n, points);
        }
    } else {
        // Must run before the extraction: it turns the raw waveform into the convolved one and
        // writes the active range of each pulse, and the next launch reads both.
        check_cuda(response::lidar_receiver::launch(raw.data(), convolved.data(), receiver.data(), active_ranges.data(),
                                                    r.num_pulses, grid.num_bins, r.num_wavelengths, kernel.half_width,
                                                    nullptr),
                   "lidar receiver response launch");
        // Searches the convolved waveform for peaks, then writes the returns to each pulse's slots
        // and their number to peak_counts. The origins and unit directions are passed along so
        // that ranges can become positions.
        check_cuda(product::lidar_returns::launch(convolved.data(), active_ranges.data(), origins.data(),
                                                  unit_directions.data(), return_slots.data(), peak_counts.data(),
                                                  r.num_pulses, grid.num_bins, r.num_wavelengths, kernel.half_width,
                                                  r.min_range, r.range_resolution, r.peak_threshold,
                                                  r.max_returns_per_pulse, nullptr),
                   "lidar return product launch");
        // The caller receives the convolved waveform; the raw one stays on the device and is
        // released with its buffer.
        result.waveform = download(convolved, waveform_values, "dl_convolved_wf");
        const std::vector<std::int32_t> counts = download(peak_counts, pulses, "dl_peak_counts");
        std::size_t total = 0;
        // Counts are limited to the slots a pulse has. With a maximum of 5, a count of 7
        // contributes 5, and the loop below uses the same clamp so that total matches what is
        // copied.
        for (const std::int32_t c : counts) total += static_cast<std::size_t>(std::clamp(c, 0, r.max_returns_per_pulse));
        // The slot array is downloaded whole, unused slots included, so a run without returns
        // skips the transfer.
        if (total > 0) {
            const std::vector<float> slots =
                download(return_slots, slot_count * kPointRecordFloats, "dl_return_slots");
            points.reserve(total * kPointRecordFloats);
            // Packs the used slots together. With 5 slots per pulse, the row of pulse 2 starts at
            // float 2 x 5 x 8 = 80, and 3 returns copy 24 floats from there. Walking the pulses
            // upwards leaves the points in pulse order, so this mode needs no sorting later.
            for (std::size_t p = 0; p < pulses; ++p) {
                const auto taken = static_cast<std::size_t>(std::clamp(counts[p], 0, r.max_returns_per_pulse));
                const float* row = slots.data() + p * static_cast<std::size_t>(r.max_returns_per_pulse) * kPointRecordFloats;
                points.insert(points.end(), row, row + taken * kPointRecordFloats);
            }
        }
    }
    // points.size() counts floats, not points, here and in the division below.
    result.timeline =
        lidar::summarize_lidar_return_timeline(points.data(), points.size(), r.pulse_times.data, r.num_pulses);
    result.points.resize(points.size() / kPointRecordFloats);
    for (std::size_t k = 0; k < result.points.size(); ++k) {
        std::copy_n(points.data() + k * kPointRecordFloats, kPointRecordFloats, result.points[k].begin());
    }
    // Direct records lie in the order the device's threads reserved their
    // slots, which varies from run to run: pulse order, as on the CPU.
    if (r.direct_mode) lidar::lidar_returns::order_by_pulse(result.points, r.num_pulses);
    // Taken from the finished list, so it always equals the number of points returned.
    result.num_returns = static_cast<std::int32_t>(result.points.size());
    return result;
}

}  // namespace tarn::optix
