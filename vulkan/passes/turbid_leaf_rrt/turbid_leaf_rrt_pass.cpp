// The turbid leaf radiative transfer pass: checks, the field-program
// contract, then the scene's tables and the samples into the workspace, one
// dispatch of one invocation per (band, sample) cell, and the five outputs
// read back.
#include "vulkan/passes/turbid_leaf_rrt/turbid_leaf_rrt_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/scene/request_scene_reads.h"
#include "common/scene/table_entry.h"
#include "common/transport/leaf_rrt_walk.h"
#include "common/transport/transport_fault.h"
#include "common/validation/request_validators.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "vulkan/device/dispatch_grid.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/device/vulkan_context.h"
#include "common/execution/work_batches.h"
#include "vulkan/passes/backward/optical_record_tables.h"
#include "common/validation/band_count.h"
#include "common/validation/named_values.h"
#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/passes/turbid_leaf_rrt/turbid_radiation_assembly.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// What the shared rule (check_leaf_longwave_reads) takes of a call's
// longwave sources: its own temperatures (`own` on the device) and its
// instances' radiance, unknown to the host where a process gives it on the
// device (`device_radiance`).
void check_scene_temperatures(const VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r, const Buffer* own,
                              const Buffer* device_radiance) {
    // A device buffer takes precedence over the request's own array. When one is given, the shared
    // check receives a null pointer and length 0 even if the request also carries values, since
    // those are not the ones the shader will read.
    const bool host_radiance = device_radiance == nullptr && !r.instance_lw_radiance.empty();
    check_leaf_longwave_reads(scene, {r.thermal_mode, own != nullptr || !r.primitive_temperatures.empty(),
                                      host_radiance ? r.instance_lw_radiance.data() : nullptr,
                                      host_radiance ? r.instance_lw_radiance.size() : 0});
}

constexpr int32_t kMaxBands = 128;
// A directional sky table has 512 values per band, so a 4-band request must carry 2048.
constexpr std::size_t kSkyValuesPerBand = 16 * 32;
constexpr uint32_t kGroupSize = 64;
constexpr const char* kShaderFile = "turbid_leaf_rrt.spv";

// These bytes go to the shader as they stand, so field order is part of the shader's interface.
// They are 26 words of 4 bytes, 104 in all, within the 128 that Vulkan guarantees for push
// constants. The assertion below checks the total size, not the order. plan() fills the scene and
// request fields, and trace() rewrites the batch fields before each dispatch.
struct TurbidLeafRRTPushConstants {
    uint32_t n_samples;
    uint32_t n_bands;
    uint32_t rays_per_sample;
    uint32_t max_depth;
    uint32_t n_media;
    uint32_t n_materials;
    uint32_t sky_table_size;
    uint32_t flags;  // bit 0 sky table; 3, 4 instance longwave, emissivities
    float sun[3];
    uint32_t dispatch_width;
    uint32_t thermal_mode;
    uint32_t seed_word;
    uint32_t repetitions;
    uint32_t wavelength_offset;
    float tile[2];
    uint32_t first_cell;
    uint32_t cell_end;
    uint32_t first_ray;
    uint32_t ray_end;
    // The scene's instances: the instance table's Buffer may hold more
    // records than that, and a sample's instance id is taken as passed.
    uint32_t instance_count;
    // Entries of the material-to-medium map: 0 without one (binding 9 then
    // holds its placeholder), fewer than the materials when some were added
    // after the map was set.
    uint32_t n_material_media;
    // Primitives with a temperature, and with an emissivity, of their own
    // (published, the request's or the process's): 0 for none; those past
    // them, added since, emit as none were published.
    uint32_t n_primitive_temperatures;
    uint32_t n_primitive_emissivities;
};
static_assert(sizeof(TurbidLeafRRTPushConstants) == kTurbidLeafRRTPushBytes);

// Bad request values raise invalid_argument under a common prefix. A scene that has not been built
// is a wrong state, not a wrong value, and raises runtime_error in check_settings_head instead.
[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument("Vulkan turbid leaf RRT " + what); }

// The workspace slot grown to `bytes`, and one filled with `values`.
Buffer& grow_slot(const PassPipelines& pipelines, Buffer& slot, uint64_t bytes) {
    // Slots are kept between runs and may be larger than the current data, so the shader must take
    // its element counts from the push record. Returning the slot lets put_slot upload in the same
    // expression.
    return ensure_buffer_capacity(pipelines.context(), slot, kWorkspaceUsage, bytes,
                                  pipelines.layout_description().calls.pass);
}

template <class Values>
void put_slot(const PassPipelines& pipelines, Buffer& slot, const Values& values) {
    // sizeof does not evaluate its operand, so values[0] is not read here even when the container
    // is empty.
    const uint64_t bytes = values.size() * sizeof(values[0]);
    grow_slot(pipelines, slot, bytes).upload(values.data(), bytes);
}

// Gives an optional list one filler entry, because a Vulkan buffer cannot have size zero. The real
// length travels separately: an empty sky table is uploaded as one 0.0, while sky_table_size stays
// 0 and flag bit 0 stays clear.
template <class T>
std::vector<T> or_one(std::vector<T> v, T value) {
    if (v.empty()) v.push_back(value);
    return v;
}

// The pass's rule for its lights: n_bands sun and sky values each.
void require_turbid_leaf_rrt_lights(int32_t n_bands, std::size_t sun_values, std::size_t sky_values) {
    const auto bands = static_cast<std::size_t>(n_bands);
    if (sun_values != bands || sky_values != bands)
        refuse("sun/sky arrays must match n_bands" +
               backend::named_counts({{"n_bands", n_bands},
                             {"sun values", static_cast<int64_t>(sun_values)},
                             {"sky values", static_cast<int64_t>(sky_values)}}));
}

// Runs before check_settings_tail, which divides by n_bands and so needs it to be at least 1
// already.
void check_settings_head(const VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r) {
    if (!scene.is_built() || scene.top_level() == VK_NULL_HANDLE)
        throw std::runtime_error("Vulkan: build the scene before turbid leaf reverse transport");
    if (r.n_bands < 1 || r.n_bands > kMaxBands)
        refuse("supports 1 to 128 bands" + backend::named_counts({{"n_bands", r.n_bands}}));
    if (r.rays_per_sample < 1)
        refuse("rays_per_sample must be positive" + backend::named_counts({{"rays_per_sample", r.rays_per_sample}}));
    if (r.max_depth < 1) refuse("max_depth must be positive" + backend::named_counts({{"max_depth", r.max_depth}}));
}

// The lights, optics and instance vectors; `wavelengths` names the refusal
// of a scene with too few band wavelengths.
void check_settings_tail(const VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r, uint64_t n,
                         const char* wavelengths) {
    const auto bands = static_cast<std::size_t>(r.n_bands);
    // Reflectance fixes the number of media and the other two arrays must have the same length.
    // With 4 bands, 12 values mean 3 media and 10 values are refused. Empty arrays pass, since 0
    // leaves no remainder.
    if (r.medium_reflectance.size() % bands != 0 ||
        r.medium_back_reflectance.size() != r.medium_reflectance.size() ||
        r.medium_transmittance.size() != r.medium_reflectance.size())
        refuse("medium optics must be [n_media * n_bands]" +
               backend::named_counts({{"n_bands", r.n_bands},
                             {"reflectance values", static_cast<int64_t>(r.medium_reflectance.size())},
                             {"back reflectance values", static_cast<int64_t>(r.medium_back_reflectance.size())},
                             {"transmittance values", static_cast<int64_t>(r.medium_transmittance.size())}}));
    require_turbid_leaf_rrt_lights(r.n_bands, r.sun_irradiance.size(), r.sky_diffuse_radiance.size());
    validation::require_leaf_rrt_instance_lengths(r.instance_lw_radiance.size(), r.instance_emissivity.size(),
                                                  scene.num_instances());
    const auto primitives = static_cast<std::size_t>(scene.n_primitives());
    const auto per_primitive = [&](const char* name, const std::vector<float>& values) {
        // An empty vector is accepted and means that plan() uses the values published on the
        // scene. A vector with values must cover the whole scene, one for each primitive.
        if (!values.empty() && values.size() != primitives)
            refuse(std::string(name) + " must have [n_primitives]" +
                   backend::named_counts({{"n_primitives", scene.n_primitives()},
                                          {"values", static_cast<int64_t>(values.size())}}));
    };
    per_primitive("primitive_temperatures", r.primitive_temperatures);
    per_primitive("primitive_emissivities", r.primitive_emissivities);
    if (!r.sky_directional_table.empty() && r.sky_directional_table.size() != bands * kSkyValuesPerBand)
        refuse("directional sky must have n_bands * 16 * 32" +
               backend::named_counts({{"n_bands", r.n_bands},
                             {"values", static_cast<int64_t>(r.sky_directional_table.size())}}));
    const float length2 = r.sun_dir_x * r.sun_dir_x + r.sun_dir_y * r.sun_dir_y + r.sun_dir_z * r.sun_dir_z;
    // The negated comparison also refuses NaN, which a test for equality with zero would let
    // through. Components so small that their squares underflow, such as 1e-30, are refused as
    // well. plan() relies on this when it divides by the length.
    if (!(length2 > 0.0f))
        refuse("sun direction must be non-zero" + backend::named_values({{"sun_dir_x", r.sun_dir_x},
                                                                          {"sun_dir_y", r.sun_dir_y},
                                                                          {"sun_dir_z", r.sun_dir_z}}));
    // Extra wavelengths are fine: plan() takes the first n_bands of them. Fewer would make it copy
    // past the end of the scene's spectral table.
    const auto band_wavelengths = static_cast<int64_t>(scene.band_wavelengths().size());
    if (band_wavelengths < r.n_bands)
        throw std::invalid_argument(
            wavelengths + backend::named_counts({{"n_bands", r.n_bands}, {"band wavelengths", band_wavelengths}}) +
            ": give the scene n_bands band wavelengths (nm) with set_thermal_mode(False, wavelengths)");
    validation::require_leaf_rrt_work_count(r.rays_per_sample, r.n_bands, n);
}

}  // namespace

// A cell reports a fault as a negated code in place of its absorbed_top value: -3.0 passes code 3
// on. Zero and positive values are ordinary results. The values are scanned in array order, so the
// lowest faulty cell is reported first.
void raise_turbid_leaf_rrt_faults(const std::vector<float>& absorbed_top) {
    for (const float v : absorbed_top)
        if (v < 0.0f) transport::raise_transport_fault(static_cast<uint32_t>(-v));
}

// What plan() prepares on the host and trace() uploads. It lives for one run. The entry points may
// still adjust its push record between the two steps, as they do when longwave values come from
// device buffers.
struct TurbidLeafRRTPass::Plan {
    SceneTables tables;
    std::vector<float> spectral;  // the parameters, the bands' wavelengths, the scene's height range
    StateFieldTables state;
    std::vector<float> temperatures, emissivities;
    TurbidLeafRRTPushConstants push{};
};

// Checks a request whose samples are host arrays. The length of medium_ids sets the number of
// samples, and the other arrays are measured against it: 5 samples need 15 position values, 15
// normal values and 5 instance ids.
void check_turbid_leaf_rrt_request(const VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r) {
    check_settings_head(scene, r);
    const std::size_t n = r.medium_ids.size();
    const auto count = [](std::size_t size) { return static_cast<int64_t>(size); };
    if (r.positions.size() != 3 * n || r.normals.size() != 3 * n || r.instance_ids.size() != n)
        refuse("sample arrays have inconsistent shapes" +
               backend::named_counts({{"medium_ids", count(n)},
                                      {"positions values", count(r.positions.size())},
                                      {"normals values", count(r.normals.size())},
                                      {"instance_ids", count(r.instance_ids.size())}}));
    // An empty request is valid once its shapes agree, so the lights, optics and offsets are not
    // examined. run() then returns an empty result, while run_device() refuses the request.
    if (n == 0) return;
    // Sample i owns the active entries from offsets[i] up to, but not including, offsets[i + 1].
    // Offsets {0, 2, 2, 5} give three samples two, zero and three entries from lists of length 5.
    if (r.active_medium_offsets.size() != n + 1)
        refuse("active_offsets must have [n_samples + 1]" +
               backend::named_counts({{"n_samples", count(n)},
                                      {"active_medium_offsets", count(r.active_medium_offsets.size())}}));
    if (r.active_medium_ids.size() != r.active_instance_ids.size())
        refuse("active medium/instance id arrays must match" +
               backend::named_counts({{"active_medium_ids", count(r.active_medium_ids.size())},
                                      {"active_instance_ids", count(r.active_instance_ids.size())}}));
    check_settings_tail(scene, r, n, "Vulkan turbid leaf RRT requires one wavelength per band");
    // After the pass's own band refusals: bands past the scene's would read
    // optics its materials lack.
    backend::require_bands_served_by_scene("n_bands", r.n_bands, scene.num_bands());
    // The offsets rise from 0 to the list's end. A sample's own medium is in
    // the scene's table (its leaves give the optics); an active entry naming
    // none of the table adds no extinction.
    std::vector<uint64_t> offsets(n + 1);
    // Widening through int64_t keeps the sign, so an offset of -1 becomes 2^64 - 1. That lies far
    // beyond the end of any list and cannot pass as a usable position.
    for (std::size_t i = 0; i <= n; ++i)
        offsets[i] = static_cast<uint64_t>(static_cast<int64_t>(r.active_medium_offsets[i]));
    backend::validate_offsets(offsets.data(), offsets.size(), offsets.size(), r.active_medium_ids.size(),
                              "active_medium_offsets");
    // The lookup is made for its refusal of an unknown id, and its result is dropped. Negative ids
    // name no medium and are skipped.
    for (const int32_t m : r.medium_ids)
        if (m >= 0) scene.optical_turbid_medium(m);
}

// Here the samples are device buffers that the host does not read, so the checks fall on what it
// does hold: the settings, the buffer sizes and the owners' transport.
void check_resident_turbid_leaf_rrt(const VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r,
                                    const TurbidLeafRRTResidentSamples& samples) {
    check_settings_head(scene, r);
    // Zero samples is an error here, not an empty result as in run(): trace() divides its ray
    // budget by the number of cells.
    if (samples.n_samples == 0 || samples.n_owners == 0) refuse("requires samples and owners");
    check_settings_tail(scene, r, samples.n_samples,
                        "Vulkan resident turbid leaf RRT requires one wavelength per band");
    // A thermal run needs radiance and emissivity from the same side. A complete device pair is
    // used first and must hold one float per instance, so 10 instances need 40 bytes in each
    // buffer. If either device buffer is null, both request arrays must be filled.
    if (r.thermal_mode && samples.instance_lw_radiance != nullptr && samples.instance_emissivity != nullptr) {
        const uint64_t bytes = std::max<uint64_t>(1, static_cast<uint64_t>(scene.num_instances())) * sizeof(float);
        if (samples.instance_lw_radiance->size < bytes || samples.instance_emissivity->size < bytes)
            throw std::invalid_argument("Vulkan resident instance longwave buffers are too small");
    } else if (r.thermal_mode && (r.instance_lw_radiance.empty() || r.instance_emissivity.empty())) {
        throw std::invalid_argument(
            "Vulkan thermal turbid leaf RRT requires per-instance longwave source and emissivity");
    }
    // Each owner's instance is in the scene and its mesh's material maps to
    // the owner's medium (-1 where the transport names none).
    const backend::TurbidRadiationOwnerTransport& t = *samples.transport;
    const std::vector<int32_t>& media = scene.material_medium_ids();
    const std::string owner = std::string("Vulkan ") + samples.process + " owner ";
    for (uint32_t j = 0; j < samples.n_owners; ++j) {
        // The at() calls throw if the transport lists fewer owners than n_owners claims.
        const int32_t instance = t.owner_instance_ids.at(j), medium = t.owner_medium_ids.at(j);
        if (!table_has_entry(instance, scene.num_instances()))
            throw std::invalid_argument(owner + "instance is not resident" +
                                        backend::named_counts({{"owner", j},
                                                               {"transport_instance_id", instance},
                                                               {"instances", scene.num_instances()}}));
        // The instance id was checked just above, so it can index the table directly.
        const auto mesh = static_cast<std::size_t>(scene.instances()[static_cast<std::size_t>(instance)].mesh_id);
        const int32_t material = scene.meshes()[mesh].material_id;
        // The map may be shorter than the material list, so the material is bounds-checked before
        // the lookup. With a map of {-1, 0, 1}, material 2 agrees with an owner of medium 1. If
        // the map later gives material 2 medium 0, the transport no longer describes this scene
        // and is refused.
        if (!table_has_entry(material, static_cast<int64_t>(media.size())) ||
            media[static_cast<std::size_t>(material)] != medium)
            throw std::invalid_argument(owner + "material-to-medium mapping is stale or inconsistent" +
                                        backend::named_counts({{"owner", j},
                                                               {"transport_instance_id", instance},
                                                               {"material", material},
                                                               {"transport_medium_id", medium}}));
    }
}

// Sets up the binding layout and push range. The pipeline is made by trace() on its first call,
// because the shader path comes from the scene.
TurbidLeafRRTPass::TurbidLeafRRTPass(const VulkanContext& context)
    : pipelines_(context, PassLayout{{"turbid leaf rrt"}, true, kTurbidLeafRRTStorageBuffers, kTurbidLeafRRTPushBytes}) {}

// The host-to-host route: check, plan, trace from the workspace slots, then download. When a
// contract is passed, it receives the field-program selection, which is also written into the
// result's provenance.
backend::TurbidLeafRRTResult TurbidLeafRRTPass::run(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r,
                                                    FieldProgramSelection* contract) {
    check_turbid_leaf_rrt_request(scene, r);
    backend::TurbidLeafRRTResult result;
    const std::size_t n = r.medium_ids.size();
    // Returns before the material fields are compiled or a buffer is touched, and leaves *contract
    // as the caller had it.
    if (n == 0) return result;
    scene.compile_material_fields();
    scene.check_spectral_reads(HostScene::SpectralReads::materials_and_media);  // its light comes with the request
    check_scene_temperatures(scene, r, nullptr, nullptr);
    if (contract != nullptr) *contract = check_field_program_contract(scene, kShaderFile);
    Plan plan = this->plan(scene, r, static_cast<uint32_t>(n));

    // The empty longwave array holds four null pointers, so the radiance, emissivities and
    // temperatures come from the request or the scene.
    trace_host_samples(scene, r, plan, {});
    const uint64_t cells = static_cast<uint64_t>(r.n_bands) * n;
    // Slot 22 is binding 23, as slots count from 0 and bindings from 1. This output is downloaded
    // first because it carries the fault codes: a faulty run throws before the other outputs are
    // copied.
    result.absorbed_top = download_values<float>(slots_[22], cells);
    raise_turbid_leaf_rrt_faults(result.absorbed_top);
    result.absorbed_bottom = download_values<float>(slots_[23], cells);
    result.direct_top = download_values<float>(slots_[24], cells);
    result.direct_bottom = download_values<float>(slots_[25], cells);
    // Sized by samples, not cells: the sunlit probability has no band dimension.
    result.sunlit_probability = download_values<float>(slots_[26], n);
    result.execution = vulkan_execution_record(backend::ExecutionWorkflow::radiation_field_process,
                                               "vulkan.ray_query.turbid_leaf_rrt");
    if (contract != nullptr) fill_provenance(result.execution, *contract);
    return result;
}

// Shared by run() and run_device(). It puts the samples in this pass's own slots, sizes the output
// slots, and hands both to trace() as the buffers to bind.
void TurbidLeafRRTPass::trace_host_samples(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r, Plan& plan,
                                           const std::array<const Buffer*, 4>& longwave) {
    const std::size_t n = r.medium_ids.size();
    // Workspace: slot b - 1 for binding b.
    const auto grow = [&](uint32_t binding, uint64_t bytes) { grow_slot(pipelines_, slots_[binding - 1], bytes); };
    const auto put = [&](uint32_t binding, const auto& values) { put_slot(pipelines_, slots_[binding - 1], values); };
    std::vector<GpuFloat4> positions(n), normals(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Tightly packed triples become four-float records, with the fourth component set to 0.
        // Sample 2 reads floats 6, 7 and 8.
        positions[i] = {r.positions[3 * i], r.positions[3 * i + 1], r.positions[3 * i + 2], 0.0f};
        normals[i] = {r.normals[3 * i], r.normals[3 * i + 1], r.normals[3 * i + 2], 0.0f};
    }
    put(10, positions);
    put(11, normals);
    put(12, r.medium_ids);
    put(13, r.instance_ids);
    put(14, r.active_medium_offsets);
    // When no sample has an active medium, both lists are empty and get a filler entry. The
    // offsets are then zero throughout, so no sample's range reaches it.
    put(15, or_one(r.active_medium_ids, 0));
    put(16, or_one(r.active_instance_ids, 0));
    const uint64_t cells = static_cast<uint64_t>(r.n_bands) * n;
    // Bindings 23 to 26 hold one float per cell. They are sized here but not cleared; trace()
    // zeroes them before the first batch.
    for (uint32_t b = 23; b <= 26; ++b) grow(b, cells * sizeof(float));
    grow(27, n * sizeof(float));
    // The pointers follow binding order: slots 9 to 15 are the sample tables at bindings 10 to 16,
    // and slots 22 to 26 the outputs at 23 to 27. trace() places them by position alone.
    trace(scene, r, plan, {&slots_[9], &slots_[10], &slots_[11], &slots_[12], &slots_[13], &slots_[14], &slots_[15]},
          {&slots_[22], &slots_[23], &slots_[24], &slots_[25], &slots_[26]}, longwave);
}

// Same samples as run(), but the outputs stay on the device. The longwave array holds instance
// radiance, instance emissivity, primitive temperatures and primitive emissivities in that order,
// and a null entry falls back to the request or the scene. Fault codes are not examined here, so
// whoever reads absorbed_top has to look for negative values.
TurbidLeafRRTDeviceResult TurbidLeafRRTPass::run_device(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r,
                                                        const std::array<const Buffer*, 4>& longwave) {
    check_turbid_leaf_rrt_request(scene, r);
    // Without samples there would be no outputs to point at, and trace() would divide by zero
    // cells.
    if (r.medium_ids.empty()) throw std::invalid_argument("Vulkan turbid leaf RRT device run needs a sample");
    scene.compile_material_fields();
    scene.check_spectral_reads(HostScene::SpectralReads::materials_and_media);  // its light comes with the request
    check_scene_temperatures(scene, r, longwave[2], longwave[0]);
    Plan plan = this->plan(scene, r, static_cast<uint32_t>(r.medium_ids.size()));
    // The process's per-primitive values hold for every primitive.
    const auto primitives = static_cast<uint32_t>(std::max(scene.n_primitives(), 0));
    // plan() set the longwave flags from the request's arrays, which may be empty when the values
    // are in device buffers. Value 8 is bit 3, instance radiance, and 16 is bit 4, instance
    // emissivity.
    if (longwave[0] != nullptr) plan.push.flags |= 8u;
    if (longwave[1] != nullptr) plan.push.flags |= 16u;
    if (longwave[2] != nullptr) plan.push.n_primitive_temperatures = primitives;
    if (longwave[3] != nullptr) plan.push.n_primitive_emissivities = primitives;
    trace_host_samples(scene, r, plan, longwave);
    // These point into the pass's own workspace. A later run of this pass writes to the same
    // slots, so the values must be used or copied before then.
    return {&slots_[22], &slots_[23], &slots_[24], &slots_[25], &slots_[26]};
}

// For samples already on the device. The assembly first expands per-owner data into the per-sample
// tables the trace expects, then the trace writes into the assembly's slots, not into this pass's
// own output slots.
TurbidLeafRRTDeviceResult TurbidLeafRRTPass::run_resident(VulkanSceneManager& scene, TurbidRadiationAssembly& assembly,
                                                          const TurbidLeafRRTGpuRequest& settings,
                                                          const TurbidLeafRRTResidentSamples& samples) {
    check_resident_turbid_leaf_rrt(scene, settings, samples);
    scene.compile_material_fields();
    scene.check_spectral_reads(HostScene::SpectralReads::materials_and_media);  // its light comes with the request
    check_scene_temperatures(scene, settings, samples.temperatures,
                             samples.instance_emissivity != nullptr ? samples.instance_lw_radiance : nullptr);
    const backend::TurbidRadiationOwnerTransport& t = *samples.transport;
    // The request is copied so that the transport's medium optics can replace those in the
    // settings without changing the caller's object.
    TurbidLeafRRTGpuRequest r = settings;
    r.medium_reflectance = t.medium_reflectance;
    r.medium_back_reflectance = t.medium_back_reflectance;
    r.medium_transmittance = t.medium_transmittance;
    const uint64_t n = samples.n_samples, cells = n * static_cast<uint64_t>(r.n_bands);
    Plan plan = this->plan(scene, r, samples.n_samples);

    // Workspace: the sample tables, the outputs, the owners' transport.
    assembly.grow(kSamplePositions, n * sizeof(GpuFloat4));
    assembly.grow(kSamplePositions + 1, n * sizeof(GpuFloat4));
    assembly.grow(kSamplePositions + 2, n * 4);
    assembly.grow(kSamplePositions + 3, n * 4);
    // One more offset than samples, so that the last sample's range also has an end.
    assembly.grow(kSamplePositions + 4, (n + 1) * 4);
    // Both active lists have the same length, the expanded count, because their entries are laid
    // out per sample and not per owner.
    assembly.grow(kSamplePositions + 5, t.expanded_active_count * 4);
    assembly.grow(kSamplePositions + 6, t.expanded_active_count * 4);
    // Relies on the four per-cell outputs having consecutive slots directly before
    // kSunlitProbability. The returned pointers below use the same order, at kAbsorbedTop plus 0
    // to 3.
    for (uint32_t s = kAbsorbedTop; s < kSunlitProbability; ++s) assembly.grow(s, cells * sizeof(float));
    assembly.grow(kSunlitProbability, n * sizeof(float));
    const auto upload = [&](uint32_t slot, const std::vector<int32_t>& values) {
        assembly.grow(slot, values.size() * sizeof(int32_t));
        // An empty list still gets its slot, since the descriptor set needs a buffer there, but
        // there is nothing to copy into it.
        if (!values.empty()) assembly.slot(slot).upload(values.data(), values.size() * sizeof(int32_t));
    };
    upload(kOwnerMedia, t.owner_medium_ids);
    upload(kOwnerMedia + 1, t.owner_instance_ids);
    // The owners' list offsets, then where their samples' entries begin.
    std::vector<int32_t> offsets = t.owner_active_offsets;
    // Two tables share one buffer. The second starts at the length of the first: if
    // owner_active_offsets has 4 entries, the expanded offsets begin at index 4.
    offsets.insert(offsets.end(), t.owner_expanded_offsets.begin(), t.owner_expanded_offsets.end());
    upload(kOwnerMedia + 2, offsets);
    upload(kOwnerMedia + 3, t.owner_active_medium_ids);
    upload(kOwnerMedia + 4, t.owner_active_instance_ids);

    // Phase 0: the per-sample tables from the domain's records.
    assembly.ensure(scene.trace_shader());
    {
        // Each binding needs a valid buffer, so the list starts out filled with the absorbed_top
        // slot and the entries this phase needs are replaced. Bindings 7 to 15 keep the filler.
        std::vector<const Buffer*> bound(kTurbidRadiationAssembleBindings, &assembly.slot(kAbsorbedTop));
        bound[0] = samples.domain_samples;
        bound[1] = samples.domain_owners;
        for (uint32_t b = 0; b < 5; ++b) bound[2 + b] = &assembly.slot(kAbsorbedTop + b);
        for (uint32_t b = 0; b < 5; ++b) bound[16 + b] = &assembly.slot(kOwnerMedia + b);
        for (uint32_t b = 0; b < 7; ++b) bound[21 + b] = &assembly.slot(kSamplePositions + b);
        const PassDescriptorSet set(assembly.pipelines(), bound);
        pipelines_.context().immediate_submit([&](VkCommandBuffer cmd) {
            // The final 0 in the record selects phase 0, and the dispatch covers one item per
            // sample.
            assembly.record_phase(cmd, set, {samples.n_samples, samples.n_owners, static_cast<uint32_t>(r.n_bands), 0},
                                  n);
        });
    }
    // Slot order from kSamplePositions is positions, normals, medium ids, instance ids, offsets,
    // active medium ids and active instance ids. trace() binds the seven at 10 to 16 in that
    // order.
    std::array<const Buffer*, 7> tables{};
    for (uint32_t b = 0; b < 7; ++b) tables[b] = &assembly.slot(kSamplePositions + b);
    TurbidLeafRRTDeviceResult out{&assembly.slot(kAbsorbedTop), &assembly.slot(kAbsorbedTop + 1),
                                  &assembly.slot(kAbsorbedTop + 2), &assembly.slot(kAbsorbedTop + 3),
                                  &assembly.slot(kSunlitProbability)};
    std::array<const Buffer*, 4> longwave{};
    // The same condition as in check_resident_turbid_leaf_rrt: the device pair is used whole or
    // not at all. A shortwave run leaves both pointers null even when the buffers were supplied.
    if (r.thermal_mode && samples.instance_lw_radiance != nullptr && samples.instance_emissivity != nullptr) {
        longwave[0] = samples.instance_lw_radiance;
        longwave[1] = samples.instance_emissivity;
        plan.push.flags |= 8u | 16u;
    }
    longwave[2] = samples.temperatures;
    longwave[3] = samples.emissivities;
    const auto primitives = static_cast<uint32_t>(std::max(scene.n_primitives(), 0));
    // plan() counted the values in the request or the scene. A device buffer replaces those, so
    // the count must change with it.
    if (samples.temperatures != nullptr) plan.push.n_primitive_temperatures = primitives;
    if (samples.emissivities != nullptr) plan.push.n_primitive_emissivities = primitives;
    trace(scene, r, plan, tables,
          {out.absorbed_top, out.absorbed_bottom, out.direct_top, out.direct_bottom, out.sunlit_probability},
          longwave);
    // The outputs belong to the assembly, which must outlive their use by the caller.
    return out;
}

// Packs and checks on the host alone and creates no buffers, so a refusal here leaves the
// workspace as it was. The order matters: scene tables first, then the shortwave replacement where
// one applies, then the fillers for whatever is still empty.
TurbidLeafRRTPass::Plan TurbidLeafRRTPass::plan(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r,
                                                uint32_t n) const {
    Plan plan;
    SceneTables& t = plan.tables;
    // Every refusal of the packing comes before the first Buffer.
    SceneTableOptions options;
    options.pass = "turbid leaf RRT";
    options.normals = false;  // hits shade with the geometric normal
    t = pack_scene_tables(scene, options);
    // The instance record has no named field for the primitive offset, so its first reserved word
    // carries it to the shader.
    for (std::size_t i = 0; i < t.instances.size(); ++i) t.instances[i].reserved[0] = t.instance_primitive_offsets[i];
    // Meshes with normals shade with the interpolated normal, the others with
    // the face's (first normal ~0u), as the processor's hits do.
    for (std::size_t m = 0; m < t.meshes.size(); ++m) {
        const backend::MeshGeometry& mesh = scene.meshes()[m];
        // The start index is taken before the mesh's own normals are appended. From an empty list,
        // meshes with 4, 0 and 3 normals get 0, ~0u and 4.
        t.meshes[m].first_normal = mesh.normals.empty() ? ~0u : static_cast<uint32_t>(t.normals.size());
        for (const float3& v : mesh.normals) t.normals.push_back({v.x, v.y, v.z, 0.0f});
    }
    const auto bands = static_cast<std::size_t>(r.n_bands);
    std::vector<float>& spectral = plan.spectral;
    // Copies what precedes the wavelengths and then the first n_bands of them, dropping any
    // further scene bands. The three values pushed next follow directly: with an offset of 10 and
    // 4 bands, the lowest z is at index 14, the highest at 15 and the box extent at 16.
    spectral.assign(t.spectral.begin(), t.spectral.begin() + t.wavelength_offset + bands);
    spectral.push_back(scene.bounds().min.z);
    spectral.push_back(scene.bounds().max.z);
    spectral.push_back(transport::scene_box_extent(scene.bounds().min, scene.bounds().max));
    plan.state = pack_state_field_tables(scene.process_state_fields(), scene.process_state_bindings());
    // The optics the closures read (the scene's, or those a shortwave run
    // reads in a scene built for emission) pass the processor's energy check
    // first.
    const HostScene::OpticsReads reads = HostScene::leaf_transport_reads(
        r.n_bands, r.thermal_mode, r.sun_irradiance.data(), static_cast<int64_t>(r.sun_irradiance.size()));
    // When the scene supplies separate shortwave fields, the materials, descriptors, optical
    // values and state bindings are replaced together. They refer to one another by index, so
    // mixing two sets would point materials at the wrong fields.
    if (const std::optional<CompiledSceneFields> shortwave = scene.shortwave_fields_for(r.thermal_mode)) {
        scene.check_material_optics(reads, *shortwave);
        t.materials = pack_material_infos(shortwave->tables.materials);
        pack_field_tables(shortwave->tables.descriptors, shortwave->tables.optical, t.field_descriptors,
                          t.optical_properties);
        plan.state = pack_state_field_tables(shortwave->adapter, shortwave->bindings);
    } else {
        scene.check_material_optics(reads);
    }
    // Fillers keep the buffers from being empty. The counts pushed below come from the scene and
    // not from these tables, so a filler medium leaves n_media at 0.
    if (t.media.empty()) t.media.push_back(placeholder_medium());
    if (t.material_medium_ids.empty()) t.material_medium_ids = placeholder_material_medium_ids();
    if (t.positions.empty()) fill_geometry_placeholders(t);
    if (t.field_descriptors.empty()) t.field_descriptors.resize(1);
    if (t.optical_properties.empty()) t.optical_properties.resize(1);
    if (t.textures.empty()) t.textures.resize(1);
    if (t.texcoords.empty()) t.texcoords.resize(1);
    if (t.normals.empty()) t.normals.resize(1);
    const PrimitiveState& ps = scene.primitive_state();
    // Values in the request win over those published on the scene. The two references keep the
    // unpadded lengths, which the push record needs further down.
    const std::vector<float>& temperatures = r.primitive_temperatures.empty() ? ps.temperatures : r.primitive_temperatures;
    const std::vector<float>& emissivities =
        r.primitive_emissivities.empty() ? ps.emissivities : r.primitive_emissivities;
    // The scene's values hold for the primitives they were published for.
    plan.temperatures = or_one(temperatures, 0.0f);
    plan.emissivities = or_one(emissivities, 0.0f);

    const float3 d{r.sun_dir_x, r.sun_dir_y, r.sun_dir_z};
    // Scales the sun direction to unit length: (3, 0, 4) has length 5, so inv is 0.2 and the
    // result is (0.6, 0, 0.8). A zero vector has been refused by check_settings_tail.
    const float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    TurbidLeafRRTPushConstants& push = plan.push;
    push.n_samples = static_cast<uint32_t>(n);
    push.n_bands = static_cast<uint32_t>(bands);
    push.rays_per_sample = static_cast<uint32_t>(r.rays_per_sample);
    push.max_depth = static_cast<uint32_t>(r.max_depth);
    push.n_media = static_cast<uint32_t>(scene.optical_turbid_media().size());
    push.n_materials = static_cast<uint32_t>(scene.materials().size());
    push.n_material_media = static_cast<uint32_t>(scene.material_medium_ids().size());
    push.sky_table_size = static_cast<uint32_t>(r.sky_directional_table.size());
    // One bit for each optional input: 1 for the sky table, 8 for instance radiance, 16 for
    // instance emissivity. A request with the three of them gives 25.
    push.flags = (r.sky_directional_table.empty() ? 0u : 1u) | (r.instance_lw_radiance.empty() ? 0u : 8u) |
                 (r.instance_emissivity.empty() ? 0u : 16u);
    // Taken from the original vectors, so an empty one yields 0 although its padded copy in the
    // plan has one entry.
    push.n_primitive_temperatures = static_cast<uint32_t>(temperatures.size());
    push.n_primitive_emissivities = static_cast<uint32_t>(emissivities.size());
    push.sun[0] = d.x * inv;
    push.sun[1] = d.y * inv;
    push.sun[2] = d.z * inv;
    push.thermal_mode = r.thermal_mode ? 1u : 0u;
    push.seed_word = r.seed_word;
    // A negative count would wrap to a huge unsigned number, -1 becoming 4294967295, so it is
    // raised to 0 first.
    push.instance_count = static_cast<uint32_t>(std::max(scene.num_instances(), 0));
    push.repetitions = static_cast<uint32_t>(std::max(scene.repetition().num_repetitions, 0));
    push.wavelength_offset = t.wavelength_offset;
    push.tile[0] = scene.repetition().scene_x_size;
    push.tile[1] = scene.repetition().scene_y_size;
    // dispatch_width, first_cell, cell_end, first_ray and ray_end are still zero at this point.
    // trace() sets them for each batch.
    return plan;
}

// The common last stage of the three entry points: upload the plan, bind the caller's buffers over
// the workspace slots, clear the outputs, and dispatch in batches. The outputs hold complete sums
// once the last batch is done.
void TurbidLeafRRTPass::trace(VulkanSceneManager& scene, const TurbidLeafRRTGpuRequest& r, Plan& plan,
                              const std::array<const Buffer*, 7>& sample_tables,
                              const std::array<const Buffer*, 5>& outputs,
                              const std::array<const Buffer*, 4>& longwave) {
    SceneTables& t = plan.tables;
    const StateFieldTables& state = plan.state;
    TurbidLeafRRTPushConstants& push = plan.push;
    // Widened before multiplying, since 128 bands of 40,000,000 samples already exceed 32 bits.
    const uint64_t cells = static_cast<uint64_t>(push.n_bands) * push.n_samples;

    const VulkanContext& context = pipelines_.context();
    const auto put = [&](uint32_t binding, const auto& values) { put_slot(pipelines_, slots_[binding - 1], values); };
    // Uploads fill the bindings this stage owns. Bindings 10 to 16 and 23 to 27 are left out
    // because the caller supplies them as sample tables and outputs.
    put(1, t.positions);
    put(2, t.normals);
    put(3, t.triangles);
    put(4, t.meshes);
    put(5, t.instances);
    put(6, or_one(t.materials, GpuMaterialInfo{}));
    put(7, plan.spectral);
    put(8, t.media);
    put(9, t.material_medium_ids);
    put(17, or_one(r.medium_reflectance, 0.0f));
    put(18, or_one(r.medium_back_reflectance, 0.0f));
    put(19, or_one(r.medium_transmittance, 0.0f));
    put(20, r.sun_irradiance);
    put(21, r.sky_diffuse_radiance);
    put(22, or_one(r.sky_directional_table, 0.0f));
    // Bindings 28 to 31 are filled even when a device buffer will stand in for them, so that each
    // has a valid buffer if its longwave pointer is null.
    put(28, or_one(r.instance_lw_radiance, 0.0f));
    put(29, or_one(r.instance_emissivity, 0.0f));
    put(30, plan.temperatures);
    put(31, plan.emissivities);
    put(32, t.texcoords);
    put(33, t.field_descriptors);
    put(34, t.optical_properties);
    put(35, std::vector<float>(1, 0.0f));  // thermal properties: the shortwave closures never read them
    put(36, t.textures);
    put(37, t.texel_values);
    put(38, t.texture_wavelengths);
    put(39, or_one(state.entries, GpuStateFieldEntry{}));
    put(40, or_one(state.values, 0.0f));
    put(41, state.slot_handles);

    if (pipelines_.pipeline() == VK_NULL_HANDLE)
        pipelines_.ensure(0, resolve_shader_path(scene.trace_shader(), kShaderFile));
    std::vector<const Buffer*> bound(kTurbidLeafRRTStorageBuffers);
    // Starts from the workspace slots and then puts the caller's buffers over them. Index b is
    // binding b + 1, so 9, 22 and 27 are the starts of bindings 10, 23 and 28. For host samples
    // the first two replacements name the same slots again.
    for (std::size_t b = 0; b < bound.size(); ++b) bound[b] = &slots_[b];
    for (std::size_t b = 0; b < sample_tables.size(); ++b) bound[9 + b] = sample_tables[b];
    for (std::size_t b = 0; b < outputs.size(); ++b) bound[22 + b] = outputs[b];
    for (std::size_t b = 0; b < longwave.size(); ++b)
        if (longwave[b] != nullptr) bound[27 + b] = longwave[b];
    // The outputs are sums over the batches, from zero.
    context.immediate_submit([&](VkCommandBuffer cmd) {
        // Each batch adds to what is stored, so values left from an earlier run would be counted
        // again. The barrier after the fills makes the zeros visible to the first dispatch.
        for (const Buffer* o : outputs) vkCmdFillBuffer(cmd, o->buffer, 0, VK_WHOLE_SIZE, 0);
        barrier_transfer_to_dispatch(cmd);
    });
    {
        // Built after the last upload, because growing a slot means a new Vulkan buffer, and a set
        // written earlier would still refer to the old one.
        const PassDescriptorSet set(pipelines_, bound, scene.top_level());
        // A batch holds a bounded number of ray walks: slices of every cell's
        // rays, in ray order, each over as many cells as the budget allows.
        // The sums run on in ray order from batch to batch, so the cut does
        // not change them.
        const uint64_t budget = kTurbidLeafRRTRaysPerBatch;
        // With a budget of 1000 and 300 cells, a slice is 3 rays if the cap allows, and 333 cells
        // fit in a batch, so one batch covers the 300. With 5000 cells the quotient is 0 and is
        // raised to 1 ray, with 1000 cells per batch and five batches per slice.
        const uint64_t ray_slice = std::clamp<uint64_t>(budget / cells, 1, kTurbidLeafRRTRaysPerCellPerBatch);
        const uint64_t cells_per_batch = std::max<uint64_t>(budget / ray_slice, 1);
        // The ray range is half-open: 10 rays in slices of 3 run as 0 to 3, 3 to 6, 6 to 9 and 9
        // to 10, with the upper end excluded. Each slice passes over the whole set of cells before
        // the next begins, which keeps a cell's sum in ray order.
        backend::for_each_work_batch(push.rays_per_sample, ray_slice, [&](const backend::WorkBatch& rays) {
            push.first_ray = static_cast<uint32_t>(rays.first);
            push.ray_end = static_cast<uint32_t>(rays.first + rays.count);
            backend::for_each_work_batch(cells, cells_per_batch, [&](const backend::WorkBatch& batch) {
                // Dispatches come in whole groups, so some invocations may fall beyond the batch.
                // 100 cells need two groups of 64, which leaves 28 invocations past the end;
                // cell_end tells the shader where to stop.
                const DispatchGrid grid = linear_dispatch_grid(batch.count, kGroupSize);
                push.dispatch_width = grid.x;
                push.first_cell = static_cast<uint32_t>(batch.first);
                push.cell_end = static_cast<uint32_t>(batch.first + batch.count);
                // False for the very first batch alone. That one follows the clearing fills, whose
                // own barrier already covers it.
                const bool later = rays.first != 0 || batch.first != 0;
                context.immediate_submit([&](VkCommandBuffer cmd) {
                    // The earlier batches' sums are read again.
                    if (later) barrier_dispatch_to_dispatch(cmd);
                    bind_pass(cmd, pipelines_, set);
                    // The record is copied into the command buffer here, so changing push for the
                    // next batch does not affect this one.
                    push_record(cmd, pipelines_, push);
                    dispatch(cmd, grid);
                    // Recorded in each batch, so whichever is last leaves its sums visible to the
                    // downloads that follow in run().
                    barrier_dispatch_to_host(cmd);
                });
            });
        });
    }
}

// The pass is created on first use and kept, so later calls reuse its pipeline and its grown
// workspace. The two variants below share this same object, and therefore the same slots.
backend::TurbidLeafRRTResult VulkanSceneManager::run_turbid_leaf_rrt_gpu(const TurbidLeafRRTGpuRequest& request,
                                                                         FieldProgramSelection* contract) {
    if (!turbid_leaf_rrt_) turbid_leaf_rrt_ = std::make_unique<TurbidLeafRRTPass>(context_);
    return turbid_leaf_rrt_->run(*this, request, contract);
}

TurbidLeafRRTDeviceResult VulkanSceneManager::run_turbid_leaf_rrt_gpu_resident(
    const TurbidLeafRRTGpuRequest& settings, const TurbidLeafRRTResidentSamples& samples) {
    if (!turbid_leaf_rrt_) turbid_leaf_rrt_ = std::make_unique<TurbidLeafRRTPass>(context_);
    // The assembly is owned by the manager, separately from the pass, so the returned outputs stay
    // in place when a host-sample run reuses the pass's own slots.
    return turbid_leaf_rrt_->run_resident(*this, turbid_radiation_assembly(), settings, samples);
}

TurbidLeafRRTDeviceResult VulkanSceneManager::run_turbid_leaf_rrt_gpu_device(
    const TurbidLeafRRTGpuRequest& request, const std::array<const Buffer*, 4>& longwave) {
    if (!turbid_leaf_rrt_) turbid_leaf_rrt_ = std::make_unique<TurbidLeafRRTPass>(context_);
    // The returned pointers refer to slots that run_turbid_leaf_rrt_gpu also writes, so a call to
    // either one overwrites these outputs.
    return turbid_leaf_rrt_->run_device(*this, request, longwave);
}

// Created on demand like the pass. The reference stays valid for as long as the manager keeps the
// object.
TurbidRadiationAssembly& VulkanSceneManager::turbid_radiation_assembly() {
    if (!turbid_radiation_) turbid_radiation_ = std::make_unique<TurbidRadiationAssembly>(context_);
    return *turbid_radiation_;
}

void VulkanSceneManager::destroy_turbid_radiation_assemble_pipeline() noexcept {
    // Releases the pipelines but keeps the assembly object. If no resident run has created one,
    // there is nothing to release.
    if (turbid_radiation_) turbid_radiation_->pipelines().release();
}

}  // namespace tarn::vulkan
