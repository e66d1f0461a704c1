// Time-resolved LiDAR on the device: the request's checks and the scene's
// field-program contract, the footprint, receiver kernel, waveform grid and
// beam directions from the shared LiDAR code, one dispatch over every beam
// sample (waveform mode) or pulse (direct mode), then the receiver
// convolution, return extraction and pulse timeline on the host.
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/lidar/lidar_beam_direction.h"
#include "common/lidar/lidar_pulse_footprint.h"
#include "common/lidar/lidar_receiver_kernel.h"
#include "common/lidar/lidar_return_extraction.h"
#include "common/lidar/lidar_return_timeline.h"
#include "common/lidar/lidar_waveform_grid.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_scene_tables.h"
#include "common/validation/band_count.h"
#include "common/validation/named_values.h"
#include "common/validation/request_validators.h"
#include "common/validation/requests/lidar_request_checks.h"
#include "vulkan/device/dispatch_grid.h"
#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/passes/lidar/lidar_direct_records.h"
#include "vulkan/passes/lidar/lidar_pipelines.h"
#include "vulkan/passes/lidar/lidar_workspace.h"
#include "vulkan/passes/backward/optical_record_tables.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "common/execution/work_batches.h"

namespace tarn::vulkan {
namespace {

constexpr const char* kPass = "LiDAR";
// Work items per workgroup, used to size the dispatch grid. The shader's own group size has to
// agree, or a batch would be covered short.
constexpr uint32_t kLidarGroupSize = 64;
// Marks a mesh without normals in first_normal. Real offsets into the normals table have to stay
// below it.
constexpr uint32_t kNoNormals = 0xFFFFFFFFu;

// Refuses a request before anything is packed or uploaded. Counts are checked before the array
// sizes derived from them, and sizes before the code reads through the data pointers.
void check_lidar_arguments(const VulkanSceneManager& scene, const requests::LidarRequest& r) {
    if (!scene.is_built() || scene.top_level() == VK_NULL_HANDLE)
        throw std::runtime_error("Vulkan: build the scene before LiDAR simulation");
    if (r.num_pulses < 1)
        throw std::invalid_argument("Vulkan LiDAR num_pulses must be positive" +
                                    backend::named_counts({{"num_pulses", r.num_pulses}}));
    // Widened before the multiplication: 800,000,000 pulses need 2,400,000,000 values, more than
    // an int32_t holds.
    const int64_t values = 3 * static_cast<int64_t>(r.num_pulses);
    if (r.pulse_origins.size != values || r.pulse_directions.size != values)
        throw std::invalid_argument("Vulkan LiDAR pulse origin/direction arrays must have [num_pulses * 3]" +
                                    backend::named_counts({{"num_pulses", r.num_pulses},
                                                           {"pulse_origins values", r.pulse_origins.size},
                                                           {"pulse_directions values", r.pulse_directions.size}}));
    if (r.pulse_times.size != r.num_pulses)
        throw std::invalid_argument("Vulkan LiDAR pulse_times must have num_pulses values" +
                                    backend::named_counts({{"num_pulses", r.num_pulses},
                                                           {"pulse_times values", r.pulse_times.size}}));
    // Reads num_pulses times through the pointer, so it has to follow the size check above.
    lidar::check_lidar_pulse_timeline(r.pulse_times.data, r.num_pulses);
    if (r.num_wavelengths < 1)
        throw std::invalid_argument("Vulkan LiDAR num_wavelengths must be positive" +
                                    backend::named_counts({{"num_wavelengths", r.num_wavelengths}}));
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // a plain "<= 0" would let NaN through. The range test below works the same way and also
    // refuses equal limits.
    if (!(r.range_resolution > 0.0f))
        throw std::invalid_argument("Vulkan LiDAR range_resolution must be positive" +
                                    backend::named_values({{"range_resolution", r.range_resolution}}));
    if (!(r.min_range < r.max_range))
        throw std::invalid_argument("Vulkan LiDAR max_range must exceed min_range" +
                                    backend::named_values({{"min_range", r.min_range}, {"max_range", r.max_range}}));
}

// Meshes without normals keep the geometric normal: their record says so
// instead of pointing into the normals table.
std::vector<GpuFloat4> pack_lidar_normals(const VulkanSceneManager& scene, SceneTables& tables) {
    // Joins the normals of all meshes into one table and writes each mesh's start into its record.
    // Meshes with 4, 0 and 3 normals get first_normal 0, kNoNormals and 4. The records in
    // tables.meshes must stand in the scene's mesh order, and this has to run before they are
    // uploaded.
    std::vector<GpuFloat4> normals;
    for (std::size_t m = 0; m < scene.meshes().size(); ++m) {
        const backend::MeshGeometry& mesh = scene.meshes()[m];
        tables.meshes[m].first_normal = mesh.normals.empty() ? kNoNormals : static_cast<uint32_t>(normals.size());
        for (const float3& n : mesh.normals) normals.push_back({n.x, n.y, n.z, 0.0f});
    }
    // Keeps the table from being empty, since Vulkan has no zero-sized buffers. No mesh record
    // points at this entry: they all hold kNoNormals here.
    if (normals.empty()) normals.push_back({0.0f, 0.0f, 1.0f, 0.0f});
    return normals;
}

// Pads an empty table with one placeholder so that its buffer has a size. The input is taken by
// value, so the caller's table stays empty and its size() still gives the true count for the push
// constants.
template <class T>
std::vector<T> or_one(std::vector<T> values, const T& placeholder) {
    if (values.empty()) values.push_back(placeholder);
    return values;
}

// Spreads packed xyz triples into four-float records with a zero last component. Values left over
// after the last whole triple are dropped: 7 floats give 2 points.
std::vector<GpuFloat4> pack_points(const std::vector<float>& xyz) {
    std::vector<GpuFloat4> out(xyz.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 0.0f};
    return out;
}

// Makes room in the slot, then overwrites its start. A slot that was already larger keeps an
// earlier call's bytes past the new values, so a shader needs a count or an exact binding to know
// where the table ends. Callers pass at least one value.
template <class T>
void fill_slot(const VulkanContext& context, Buffer& slot, const std::vector<T>& values) {
    const uint64_t bytes = values.size() * sizeof(T);
    ensure_buffer_capacity(context, slot, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, bytes, kPass);
    slot.upload(values.data(), bytes);
}

// A slot bound over exactly `values`, not its grown capacity: the shader
// takes the table's length from the binding.
template <class T>
BufferBinding exact_binding(const Buffer& slot, const std::vector<T>& values) {
    return {&slot, 0, values.size() * sizeof(T)};
}

}  // namespace

void VulkanSceneManager::create_lidar_pipeline(bool constant, bool direct_only) {
    lidar_pipelines_.create(constant, direct_only, trace_shader_);
}

void VulkanSceneManager::destroy_lidar_pipeline() noexcept { lidar_pipelines_.release(); }

// Everything that can be refused on the host is checked before the workspace is touched. Slots and
// pipelines stay with the manager between calls and are rewritten here without a lock, so two
// calls on one manager must not overlap.
lidar::LidarResult VulkanSceneManager::simulate_lidar(const requests::LidarRequest& r) {
    check_lidar_arguments(*this, r);
    require_optical_mode("LiDAR pulses");
    compile_material_fields();
    check_spectral_reads(SpectralReads::materials_and_media);  // LiDAR reads no sun or sky
    const bool has_media = !media_.media().empty();
    // Unset requirements count as not constant, so the variant choice never takes a constant
    // profile for granted.
    const bool constant_profile =
        field_program_requirements_ && field_program_requirements_->profile == backend::FieldProgramProfile::constant;
    const LidarVariant variant = choose_lidar_variant(has_media, constant_profile, r.direct_mode);
    const bool general = variant == LidarVariant::general;
    // The profile asked for follows the variant: reconstructed for the general shader, constant
    // for the others. The selection is kept until the end, where it fills the result's provenance.
    const FieldProgramSelection contract = check_field_program_contract(
        *this, lidar_shader_file(variant), 128,
        general ? backend::FieldProgramProfile::reconstructed : backend::FieldProgramProfile::constant);
    // The shared request checks first: a count past the scene's bands is
    // refused as such, not as missing wavelengths.
    validation::check_lidar_request(r, num_bands());
    // Only too few wavelengths are refused: a request for 3 fails with 2 band wavelengths, while 4
    // are accepted.
    const auto wavelengths = static_cast<int64_t>(band_wavelengths_.size());
    if (wavelengths < r.num_wavelengths)
        throw std::invalid_argument(
            "Vulkan LiDAR requires one physical wavelength per band" +
            backend::named_counts({{"num_wavelengths", r.num_wavelengths}, {"band wavelengths", wavelengths}}) +
            ": give the scene num_wavelengths band wavelengths (nm) with set_thermal_mode(False, wavelengths)");

    // Then every size, before any upload.
    const std::vector<float> directions = lidar::normalized_lidar_pulse_directions(
        r.pulse_directions.data, static_cast<std::size_t>(r.pulse_directions.size), r.num_pulses);
    const lidar::LidarWaveformGrid grid =
        lidar::compile_lidar_waveform_grid(r.min_range, r.max_range, r.range_resolution, r.num_wavelengths);
    // Direct mode makes no waveform, but the waveform binding is part of the list for each
    // variant, so one float keeps its buffer valid.
    const uint64_t waveform_count =
        r.direct_mode ? 1 : static_cast<uint64_t>(lidar::lidar_waveform_length(grid, r.num_pulses));
    backend::require_native_index(waveform_count, "Vulkan LiDAR waveform");
    const lidar::LidarPulseFootprint footprint = lidar::lidar_pulse::compile(r.beam_samples_per_dim, r.direct_mode);
    // Compiled in both modes but applied only to waveforms, after the dispatch.
    const lidar::LidarGaussianKernelV1 kernel = lidar::lidar_receiver::compile(r.pulse_fwhm_ns, r.range_resolution);
    const auto samples = static_cast<uint64_t>(footprint.weights.size());
    // Direct mode traces one item per pulse, waveform mode one per pulse and footprint sample:
    // 1000 pulses with 25 weights make 25,000 items. The product is formed in 64 bits and then
    // checked, because the push constants carry item numbers as 32-bit values.
    const uint64_t items = static_cast<uint64_t>(r.num_pulses) * (r.direct_mode ? 1 : samples);
    backend::require_native_index(items, "Vulkan LiDAR work item");
    const auto pulses = static_cast<uint64_t>(r.num_pulses);
    // These sizes grow with the request, so they are held against the device's limit before
    // anything is allocated. The per-pulse hit records count in both modes, because their slot is
    // filled in both.
    for (const uint64_t bytes : {waveform_count * sizeof(float), pulses * sizeof(GpuFloat4),
                                 pulses * sizeof(GpuLidarDirectHit)})
        require_storage_buffer_range(context_, bytes, kPass);

    SceneTableOptions options{kPass, InstanceRows::normal, false, general};
    SceneTables tables = pack_scene_tables(*this, options);
    const std::vector<GpuFloat4> normals = pack_lidar_normals(*this, tables);
    fill_geometry_placeholders(tables);
    // The constant variants get each material's energy policy in property_index, replacing the
    // value packed there. This has to come before the materials are uploaded, and energy_policies_
    // needs an entry for each packed material.
    if (!general) {
        for (std::size_t m = 0; m < tables.materials.size(); ++m)
            tables.materials[m].property_index = static_cast<int32_t>(energy_policies_[m]);
    }
    // The sections share one buffer and are bound separately by offset and byte count, so this one
    // slot serves several bindings below.
    const LidarSectionTable sections =
        pack_lidar_sections(tables, pack_state_field_tables(process_state_fields_, process_state_bindings_));
    const std::vector<GpuFloat4> origins = pack_points(
        std::vector<float>(r.pulse_origins.data, r.pulse_origins.data + 3 * pulses));
    const std::vector<GpuFloat4> unit_directions = pack_points(directions);
    const std::vector<OpticalTurbidMediumData> media = or_one(tables.media, placeholder_medium());
    const std::vector<int32_t> material_media = or_one(tables.material_medium_ids, -1);
    // The scene's own tables are checked in their final, padded form where padding is already
    // done, still ahead of the first upload.
    for (const uint64_t bytes :
         {tables.positions.size() * sizeof(GpuFloat4), normals.size() * sizeof(GpuFloat4),
          tables.texcoords.size() * sizeof(GpuFloat4), tables.triangles.size() * sizeof(GpuUInt4),
          uint64_t{sections.data.size()}, media.size() * sizeof(OpticalTurbidMediumData)})
        require_storage_buffer_range(context_, bytes, kPass);

    // Made on first use and kept, so later calls can reuse slots that are already large enough.
    if (!lidar_workspace_) lidar_workspace_ = std::make_unique<LidarWorkspace>();
    auto& slots = lidar_workspace_->slots;
    fill_slot(context_, slots[kLidarPositions], tables.positions);
    fill_slot(context_, slots[kLidarNormals], normals);
    if (general) {
        fill_slot(context_, slots[kLidarTexcoords], or_one(tables.texcoords, GpuFloat4{}));
    } else {
        // The constant variants do not bind texture coordinates, so memory left from an earlier
        // general call is given back.
        slots[kLidarTexcoords].release();
    }
    fill_slot(context_, slots[kLidarTriangles], tables.triangles);
    fill_slot(context_, slots[kLidarMeshes], tables.meshes);
    fill_slot(context_, slots[kLidarInstances], tables.instances);
    fill_slot(context_, slots[kLidarMaterials], or_one(tables.materials, GpuMaterialInfo{}));
    fill_slot(context_, slots[kLidarSections], sections.data);
    fill_slot(context_, slots[kLidarOrigins], origins);
    fill_slot(context_, slots[kLidarDirections], unit_directions);
    fill_slot(context_, slots[kLidarFootprintOffsets], footprint.offsets);
    fill_slot(context_, slots[kLidarFootprintWeights], footprint.weights);
    // One record per pulse, which is also the limit the counter is clamped to when the hits are
    // read back.
    fill_slot(context_, slots[kLidarDirectRecords], std::vector<GpuLidarDirectHit>(pulses, GpuLidarDirectHit{}));
    // Has to be zeroed for each call. The same word is the hit counter in direct mode and the
    // fault word in waveform mode, so a value left from an earlier call would add false hits or
    // raise a false fault.
    fill_slot(context_, slots[kLidarDirectCounter], std::vector<int32_t>{0});
    fill_slot(context_, slots[kLidarMedia], media);
    fill_slot(context_, slots[kLidarMaterialMedia], material_media);
    const uint64_t waveform_bytes = waveform_count * sizeof(float);
    // The transfer flags serve the clearing fill and the copy to the readback slot; storage use
    // alone would allow neither.
    constexpr VkBufferUsageFlags kAccumulatorUsage =
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    ensure_buffer_capacity(context_, slots[kLidarWaveform], kAccumulatorUsage, waveform_bytes, kPass,
                           kDeviceLocalMemory);
    // The waveform itself is device-local, so the host reads it through this second buffer. Direct
    // mode never reads a waveform and needs no copy.
    if (!r.direct_mode)
        ensure_buffer_capacity(context_, slots[kLidarReadback], VK_BUFFER_USAGE_TRANSFER_DST_BIT, waveform_bytes,
                               kPass, kReadbackMemory);

    const auto pipeline_start = std::chrono::steady_clock::now();
    // Pipelines are built on first use per variant, so later calls report almost no creation time.
    // The flags come from the variant: general gives (false, false), direct_constant (true, true)
    // and the remaining constant one (true, false).
    if (lidar_pipelines_.pipeline(variant) == VK_NULL_HANDLE)
        create_lidar_pipeline(variant != LidarVariant::general, variant == LidarVariant::direct_constant);
    const double pipeline_seconds = seconds_since(pipeline_start);

    const PassPipelines& family = lidar_pipelines_.family(variant);
    // The position in this list decides the binding, so the order has to match the shader's
    // declarations. The 16 entries here are common to all variants; the top level is passed
    // separately.
    std::vector<BufferBinding> bindings = {
        {&slots[kLidarPositions]},
        {&slots[kLidarNormals]},
        {&slots[kLidarTriangles]},
        {&slots[kLidarMeshes]},
        exact_binding(slots[kLidarInstances], tables.instances),
        {&slots[kLidarMaterials]},
        {&slots[kLidarSections], sections.offsets[0], sections.bytes[0]},
        {&slots[kLidarOrigins]},
        {&slots[kLidarDirections]},
        {&slots[kLidarFootprintOffsets]},
        {&slots[kLidarFootprintWeights]},
        {&slots[kLidarWaveform]},
        {&slots[kLidarDirectRecords]},
        {&slots[kLidarDirectCounter]},
        {&slots[kLidarMedia]},
        exact_binding(slots[kLidarMaterialMedia], material_media),
    };
    // The general shader's extra tables go after the shared 16, so those keep their positions. The
    // order is not plain section order: texture coordinates sit between sections 2 and 3.
    if (general) {
        bindings.push_back({&slots[kLidarSections], sections.offsets[1], sections.bytes[1]});
        bindings.push_back({&slots[kLidarSections], sections.offsets[2], sections.bytes[2]});
        bindings.push_back({&slots[kLidarTexcoords]});
        for (std::size_t k = 3; k < kLidarSectionCount; ++k)
            bindings.push_back({&slots[kLidarSections], sections.offsets[k], sections.bytes[k]});
    }
    const PassDescriptorSet set(family, bindings, top_level());

    // Filled by position, so the values have to follow the member order of LidarPushConstants. The
    // zeros are placeholders for groups_x, first_item and item_end, which each batch sets. The
    // medium counts come from the unpadded tables: a scene without media sends 0 although its
    // buffer holds one placeholder.
    LidarPushConstants push{r.num_pulses,
                            static_cast<int32_t>(samples),
                            grid.num_bins,
                            r.num_wavelengths,
                            num_bands_,
                            static_cast<int32_t>(materials_.size()),
                            0,
                            r.direct_mode ? 1u : 0u,
                            r.beam_half_angle_rad,
                            r.pulse_energy,
                            r.sensor_area,
                            r.range_resolution,
                            r.min_range,
                            r.max_range,
                            static_cast<int32_t>(tables.media.size()),
                            static_cast<int32_t>(tables.wavelength_offset),
                            0,
                            0,
                            static_cast<int32_t>(tables.material_medium_ids.size()),
                            transport::scene_box_extent(bounds_.min, bounds_.max)};
    const Buffer& waveform = slots[kLidarWaveform];
    const Buffer& readback = slots[kLidarReadback];
    const auto dispatch_start = std::chrono::steady_clock::now();
    // Cuts the items into separate submissions, so that no single one has to carry the whole
    // request. The push record is shared by all batches; only its three batch fields change.
    backend::for_each_work_batch(items, lidar_batch_items_, [&](const backend::WorkBatch& batch) {
        // Groups are whole, so a dispatch can start more invocations than there are items: 130
        // items need at least 3 groups of 64, or 192 invocations.
        const DispatchGrid grid_size = linear_dispatch_grid(batch.count, kLidarGroupSize);
        push.groups_x = grid_size.x;
        push.first_item = static_cast<uint32_t>(batch.first);
        // The end is exclusive: a batch with first 1000 and count 1000 covers items 1000 to 1999.
        // It lets the shader skip the surplus invocations of the last group.
        push.item_end = static_cast<uint32_t>(batch.first + batch.count);
        context_.immediate_submit([&](VkCommandBuffer cmd) {
            // Only the first batch clears the waveform, since a later fill would wipe what earlier
            // batches added. The barrier makes the dispatch wait for the fill. Direct mode clears
            // its single float as well.
            if (batch.first == 0) {
                vkCmdFillBuffer(cmd, waveform.buffer, 0, waveform_bytes, 0);
                barrier_transfer_to_dispatch(cmd);
            }
            bind_pass(cmd, family, set, LidarPipelines::slot(variant));
            push_record(cmd, family, push);
            dispatch(cmd, grid_size);
            // The barrier depends on who reads next: another batch, the host reading hit records
            // straight from their slot, or the copy into the readback buffer. The copy then needs
            // its own barrier before the host may read it.
            if (!batch.last) {
                barrier_dispatch_to_dispatch(cmd);
            } else if (r.direct_mode) {
                barrier_dispatch_to_host(cmd);
            } else {
                barrier_dispatch_to_copy(cmd);
                const VkBufferCopy copy{0, 0, waveform_bytes};
                vkCmdCopyBuffer(cmd, waveform.buffer, readback.buffer, 1, &copy);
                barrier_copy_to_host(cmd);
            }
        });
    });
    // Covers command recording, all submissions and, in waveform mode, the copy, but not the host
    // work below.
    const double dispatch_seconds = seconds_since(dispatch_start);

    lidar::LidarResult result;
    result.num_bins = grid.num_bins;
    if (r.direct_mode) {
        int32_t counter = 0;
        slots[kLidarDirectCounter].download(&counter, sizeof(counter));
        // The raw counter is never used as a size: clamping keeps the download within the records
        // allocated, and a count of zero skips it.
        const uint32_t count = lidar_direct_hit_count(counter, r.num_pulses);
        if (count > 0)
            append_direct_records(download_values<GpuLidarDirectHit>(slots[kLidarDirectRecords], count), count,
                                  result.points);
        // The shader appends hits in the order its invocations ran: pulse order, as on the CPU.
        lidar::lidar_returns::order_by_pulse(result.points, r.num_pulses);
    } else {
        // The general shader's fault word: the host tracer's failures.
        int32_t fault = 0;
        slots[kLidarDirectCounter].download(&fault, sizeof(fault));
        // Raised before the waveform is downloaded, so a faulted run returns no partial result.
        if (fault != 0) transport::raise_transport_fault(static_cast<uint32_t>(fault));
        result.waveform = download_values<float>(readback, waveform_count);
        // Works in place and has to come before extraction, so the peaks are found in the
        // convolved waveform, which is also the one returned.
        lidar::lidar_receiver::apply(result.waveform, r.num_pulses, grid.num_bins, r.num_wavelengths, kernel);
        // Takes the normalized directions that the dispatch used, not the request's own, so that a
        // range step along the beam has the same length on host and device.
        lidar::lidar_returns::extract(result.waveform, r.pulse_origins.data, directions.data(), r.num_pulses,
                                      grid.num_bins, r.num_wavelengths, r.min_range, r.range_resolution,
                                      r.peak_threshold, r.max_returns_per_pulse, result.points);
    }
    // Taken once both modes have filled points; no hits at all gives 0 and still goes through the
    // timeline summary.
    result.num_returns = static_cast<int32_t>(result.points.size());
    result.timeline = lidar::summarize_lidar_return_timeline(result.points, r.pulse_times.data, r.num_pulses);

    // Assigned as a whole before the provenance and timings are written into it; assigning it
    // later would wipe them.
    result.execution = r.direct_mode ? vulkan_execution_record(backend::ExecutionWorkflow::lidar_point_cloud,
                                                               "vulkan.ray_query.lidar_point_cloud")
                                     : vulkan_execution_record(backend::ExecutionWorkflow::lidar_waveform,
                                                               "vulkan.ray_query.lidar_waveform");
    fill_provenance(result.execution, contract);
    result.execution.pipeline_create_jit_seconds = pipeline_seconds;
    result.execution.dispatch_seconds = dispatch_seconds;
    return result;
}

}  // namespace tarn::vulkan
