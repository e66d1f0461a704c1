// The turbid leaf radiative-transfer driver: one launch index per (leaf
// sample, band, ray). Samples come from the host or from a committed
// domain's resident samples, which are spread over their owners' lists on
// the device. Device arrays grow per group and are kept between runs, so
// the staged processes that run it once per iteration reallocate nothing.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/scene/request_scene_reads.h"
#include "common/scene/table_entry.h"
#include "common/transport/transport_fault.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "optix/kernels/turbid/turbid_state.h"
#include "optix/scene/scene_manager.h"
#include "optix/scene/side_field_tables.h"
#include "optix/simulator/drivers/built_scene_check.h"
#include "optix/simulator/drivers/driver_identity.h"
#include "optix/simulator/drivers/turbid_leaf_rrt_download.h"
#include "optix/simulator/drivers/turbid_media_check.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

constexpr std::int64_t kSkyValuesPerBand = 16 * 32;

void release(void*& pointer) noexcept {
    if (pointer != nullptr) cuda::release(pointer);
    pointer = nullptr;
}

// One array of a group: `per` bytes per element of the group's need, plus
// `extra` bytes.
struct GroupArray {
    void** array;
    const char* step;
    std::size_t per;
    std::size_t extra = 0;
};

// Grows a group of arrays to exactly `need` elements when its capacity is
// below it; the capacity is forgotten first, so a failure part-way leaves
// no array a later run would take as allocated.
void grow(std::size_t& capacity, std::size_t need, std::initializer_list<GroupArray> arrays) {
    if (need <= capacity) return;
    capacity = 0;
    for (const GroupArray& a : arrays) {
        release(*a.array);
        check_cuda(cuda::allocate(a.array, need * a.per + a.extra), a.step);
    }
    capacity = need;
}

void upload(void* device, const void* host, std::size_t bytes, const char* step) {
    if (bytes > 0) check_cuda(cuda::copy_to_device(device, host, bytes), step);
}

[[noreturn]] void refuse_outside() {
    throw std::runtime_error("turbid leaf RRT owner offsets do not match the resident samples");
}

// Compressed-row offsets of `rows` rows into `entries` entries: from 0,
// never decreasing, ending within the entries.
void require_offsets(const std::int32_t* offsets, std::int64_t rows, std::int64_t entries) {
    if (offsets == nullptr || offsets[0] != 0) refuse_outside();
    for (std::int64_t i = 1; i <= rows; ++i)
        if (offsets[i] < offsets[i - 1]) refuse_outside();
    if (offsets[rows] > entries) refuse_outside();
}

// The owner offsets the device unpacks a committed domain's samples by,
// before anything crosses to it (host samples take the checks every backend
// shares). Owner media and instances are not checked: the walk takes an id
// the scene lacks as none. Returns the length of the per-sample active lists.
std::int64_t require_resident_offsets(const Simulator::ResidentLeafSamples& res, std::int32_t n) {
    const std::int64_t owners = res.n_owners;
    const std::int64_t owner_entries = res.owner_active_offsets[owners];
    require_offsets(res.owner_active_offsets, owners, owner_entries);
    if (owner_entries > 0 && (res.owner_active_medium_ids == nullptr || res.owner_active_instance_ids == nullptr))
        refuse_outside();
    // Each owner's samples take its list once per sample: the expanded
    // offsets must say so, or the unpack would write past the lists.
    std::vector<std::uint64_t> sample_offsets(static_cast<std::size_t>(owners) + 1);
    check_cuda(cuda::copy_to_host(sample_offsets.data(), reinterpret_cast<const void*>(res.owner_offsets),
                                  sample_offsets.size() * sizeof(std::uint64_t)),
               "tvl owner offsets download");
    if (res.owner_expanded_offsets == nullptr || res.owner_expanded_offsets[0] != 0 || sample_offsets[0] != 0 ||
        sample_offsets[static_cast<std::size_t>(owners)] != static_cast<std::uint64_t>(n))
        refuse_outside();
    for (std::size_t o = 0; o < static_cast<std::size_t>(owners); ++o) {
        if (sample_offsets[o + 1] < sample_offsets[o]) refuse_outside();
        const std::int64_t list = res.owner_active_offsets[o + 1] - res.owner_active_offsets[o];
        const std::int64_t expanded = static_cast<std::int64_t>(sample_offsets[o + 1] - sample_offsets[o]) * list;
        if (res.owner_expanded_offsets[o + 1] - static_cast<std::int64_t>(res.owner_expanded_offsets[o]) != expanded)
            refuse_outside();
    }
    return res.owner_expanded_offsets[owners];
}

// The counts of a run, each at least 1; the message names those that are not
// (samples: the rows of positions, or the resident samples).
void require_positive_counts(std::int32_t samples, std::int32_t bands, std::int32_t rays, std::int32_t depth) {
    std::string named;
    for (const auto& [name, value] : {std::pair<const char*, std::int32_t>{"samples", samples},
                                      {"n_bands", bands}, {"rays_per_sample", rays}, {"max_depth", depth}}) {
        if (value < 1) named += (named.empty() ? " (" : ", ") + std::string(name) + " " + std::to_string(value);
    }
    if (!named.empty())
        throw std::runtime_error("run_turbid_leaf_rrt: sample, band, ray, and depth counts must be positive" + named +
                                 ")");
}

// An owner's medium the scene lacks is no medium (-1), as a host sample's -1
// is: its leaves stand in none and a shortwave face absorbs all that reaches
// it, so the device never looks a medium up past its table.
std::vector<std::int32_t> owner_media(const std::int32_t* ids, std::int64_t count, std::int32_t media) {
    std::vector<std::int32_t> out(ids, ids + count);
    for (std::int32_t& id : out) id = table_entry_or_none(id, media);
    return out;
}

}  // namespace

void Simulator::free_leaf_rrt() noexcept {
    for (void*& p : tvl_.samples) release(p);
    for (void*& p : tvl_.sky) release(p);
    for (void*& p : tvl_.results) release(p);
    for (void*& p : tvl_.optics) release(p);
    for (void** p : {&tvl_.sunlit, &tvl_.directional_sky, &tvl_.longwave, &tvl_.emissivity, &tvl_.status}) release(*p);
    tvl_ = LeafRRTBuffers{};
}

Simulator::LeafRRTDeviceResults Simulator::run_turbid_leaf_rrt_device(SceneManager& scene,
                                                                      const TurbidLeafRRTParams& params,
                                                                      const SceneData* data) {
    require_built_scene(scene);
    scene.check_spectral_reads(HostScene::SpectralReads::materials_and_media);  // its light comes with the request
    if (data == nullptr) check_scene_reads(scene, params.request);  // a process's launch record brings its own state
    const ResidentLeafSamples& res = params.resident;
    const bool resident = res.samples != 0;
    const std::int32_t n = resident ? res.n_samples : params.request.n_leaf_samples();
    const std::int32_t bands = params.request.n_bands;
    require_positive_counts(n, bands, params.request.rays_per_sample, params.request.max_depth);
    const bool input = resident ? res.owner_offsets != 0 && res.owner_medium_ids != nullptr &&
                                      res.owner_instance_ids != nullptr && res.owner_active_offsets != nullptr &&
                                      res.n_owners > 0
                                : params.request.positions.given() && params.request.normals.given() &&
                                      params.request.medium_ids.given();
    if (!input) throw std::runtime_error("run_turbid_leaf_rrt: positions, normals, and medium_ids are required");
    // A shortwave run in a scene built for emission reads the materials
    // compiled for shortwave: their optics are checked here, and they lie on
    // the device for this launch only.
    const std::optional<CompiledSceneFields> shortwave = scene.shortwave_fields_for(params.request.thermal_mode);
    const HostScene::OpticsReads reads =
        HostScene::leaf_transport_reads(bands, params.request.thermal_mode, params.request.sun_irradiance.data,
                                        params.request.sun_irradiance.size);
    if (shortwave) scene.check_material_optics(reads, *shortwave);
    else scene.check_material_optics(reads);
    SceneData scene_data = data != nullptr ? *data : scene.get_scene_data();
    const std::int32_t media = scene_data.optical_turbid_medium_count;
    if (params.require_turbid_media) require_optical_turbid_media(media);
    const std::int32_t instances = scene.num_instances();
    requests::LeafRRTRequest r = params.request;
    const requests::FloatArray& sky_table = r.sky_directional_table;
    if (sky_table.given() && sky_table.size != bands * kSkyValuesPerBand)
        throw std::runtime_error("run_turbid_leaf_rrt: directional sky must have n_bands * 16 * 32 values");
    std::vector<std::int32_t> no_instances;
    std::int64_t n_active = 0;
    if (resident) {
        n_active = require_resident_offsets(res, n);
    } else {
        // Null instance ids stand for -1 at every sample.
        if (!r.instance_ids.given()) {
            no_instances.assign(static_cast<std::size_t>(n), -1);
            r.instance_ids = requests::vector_view(no_instances.data(), n);
        }
        // The rules every backend shares, on a copy that settles the sun.
        const validation::LeafRRTSceneCounts counts = validation::leaf_rrt_scene_counts(scene);
        validation::check_leaf_rrt_request(r, counts);
        n_active = r.active_medium_ids.size;
    }

    init();
    init_tvl_pipeline();
    build_sbt_tvl(HitGroupDataList(scene.get_hitgroup_data()));

    const std::size_t samples = static_cast<std::size_t>(n), band_count = static_cast<std::size_t>(bands);
    const std::size_t cells = samples * band_count;
    const std::size_t optics = static_cast<std::size_t>(media) * band_count;
    grow(tvl_.sample_capacity, samples,
         {{&tvl_.samples[0], "tvl positions alloc", 12}, {&tvl_.samples[1], "tvl normals alloc", 12},
          {&tvl_.samples[2], "tvl medium ids alloc", 4}, {&tvl_.samples[3], "tvl instance ids alloc", 4},
          {&tvl_.samples[4], "tvl active offsets alloc", 4, 4}, {&tvl_.sunlit, "tvl sunlit probability alloc", 4}});
    grow(tvl_.active_capacity, static_cast<std::size_t>(n_active),
         {{&tvl_.samples[5], "tvl active medium ids alloc", 4}, {&tvl_.samples[6], "tvl active instance ids alloc", 4}});
    grow(tvl_.band_capacity, band_count, {{&tvl_.sky[0], "tvl sun alloc", 4}, {&tvl_.sky[1], "tvl sky alloc", 4}});
    grow(tvl_.cell_capacity, cells,
         {{&tvl_.results[0], "tvl top alloc", 4}, {&tvl_.results[1], "tvl bot alloc", 4},
          {&tvl_.results[2], "tvl direct top alloc", 4}, {&tvl_.results[3], "tvl direct bot alloc", 4}});
    grow(tvl_.optics_capacity, optics,
         {{&tvl_.optics[0], "tvl medium reflectance alloc", 4}, {&tvl_.optics[1], "tvl medium back reflectance alloc", 4},
          {&tvl_.optics[2], "tvl medium transmittance alloc", 4}});
    if (tvl_.status == nullptr) check_cuda(cuda::allocate(&tvl_.status, sizeof(std::uint32_t)), "tvl status alloc");

    const auto address = [](const void* pointer) { return reinterpret_cast<DevicePointer>(pointer); };
    if (resident) {
        const auto list = [](const std::int32_t* values, std::int64_t count) {
            return values == nullptr ? std::vector<std::int32_t>{} : std::vector<std::int32_t>(values, values + count);
        };
        const std::int64_t owners = res.n_owners, owner_entries = res.owner_active_offsets[owners];
        // Instance ids go as given: the device range-checks them, and one
        // past the instance table is no instance (the default emissivity).
        backend::unpack_turbid_radiation_samples_optix(
            res.samples, res.owner_offsets, static_cast<std::uint32_t>(n), res.n_owners,
            owner_media(res.owner_medium_ids, owners, media), list(res.owner_instance_ids, owners),
            list(res.owner_active_offsets, owners + 1), list(res.owner_expanded_offsets, owners + 1),
            owner_media(res.owner_active_medium_ids, owner_entries, media),
            list(res.owner_active_instance_ids, owner_entries),
            {address(tvl_.samples[0]), address(tvl_.samples[1]), address(tvl_.samples[2]), address(tvl_.samples[3]),
             address(tvl_.samples[4]), address(tvl_.samples[5]), address(tvl_.samples[6])});
    } else {
        upload(tvl_.samples[0], r.positions.data, samples * 12, "tvl positions upload");
        upload(tvl_.samples[1], r.normals.data, samples * 12, "tvl normals upload");
        upload(tvl_.samples[2], r.medium_ids.data, samples * 4, "tvl medium ids upload");
        upload(tvl_.samples[4], r.active_medium_offsets.data, (samples + 1) * 4, "tvl active offsets upload");
        upload(tvl_.samples[5], r.active_medium_ids.data, static_cast<std::size_t>(n_active) * 4,
               "tvl active medium ids upload");
        upload(tvl_.samples[6], r.active_instance_ids.data, static_cast<std::size_t>(n_active) * 4,
               "tvl active instance ids upload");
        upload(tvl_.samples[3], r.instance_ids.data, samples * 4,
               no_instances.empty() ? "tvl instance ids upload" : "tvl instance ids reset");
    }
    const requests::FloatArray* sky[2] = {&r.sun_irradiance, &r.sky_diffuse_radiance};
    const char* sky_steps[2][2] = {{"tvl sun upload", "tvl sun zero"}, {"tvl sky upload", "tvl sky zero"}};
    for (int k = 0; k < 2; ++k) {
        if (sky[k]->given()) upload(tvl_.sky[k], sky[k]->data, band_count * 4, sky_steps[k][0]);
        else check_cuda(cuda::fill_zero(tvl_.sky[k], band_count * 4), sky_steps[k][1]);
    }
    if (sky_table.given()) {
        if (sky_table.size != tvl_.directional_count) {
            tvl_.directional_count = -1;
            release(tvl_.directional_sky);
            check_cuda(cuda::allocate(&tvl_.directional_sky, band_count * 2048), "tvl directional sky alloc");
            tvl_.directional_count = sky_table.size;
        }
        upload(tvl_.directional_sky, sky_table.data, band_count * 2048, "tvl directional sky upload");
    }
    const requests::FloatArray* medium[3] = {&r.medium_reflectance, &r.medium_back_reflectance,
                                             &r.medium_transmittance};
    // One value per medium and band: none where the scene has no medium.
    for (const requests::FloatArray* a : medium)
        if (a->size != static_cast<std::int64_t>(optics))
            throw std::runtime_error("run_turbid_leaf_rrt: per-medium front reflectance, back reflectance, and "
                                     "transmittance are required");
    const char* medium_steps[3] = {"tvl medium reflectance upload", "tvl medium back reflectance upload",
                                   "tvl medium transmittance upload"};
    for (int k = 0; k < 3; ++k) upload(tvl_.optics[k], medium[k]->data, optics * 4, medium_steps[k]);
    const char* zero_steps[4] = {"tvl top zero", "tvl bot zero", "tvl direct top zero", "tvl direct bot zero"};
    for (int k = 0; k < 4; ++k) check_cuda(cuda::fill_zero(tvl_.results[k], cells * 4), zero_steps[k]);
    check_cuda(cuda::fill_zero(tvl_.sunlit, samples * 4), "tvl sunlit probability zero");
    check_cuda(cuda::fill_zero(tvl_.status, sizeof(std::uint32_t)), "tvl status zero");

    // A caller's device array replaces the host one, whose copy is dropped;
    // only a thermal run reads either.
    const std::size_t instance_bytes = static_cast<std::size_t>(std::max(instances, 0)) * 4;
    const struct {
        DevicePointer device;
        const requests::FloatArray& host;
        void*& copy;
        const char* step;
    } per_instance[2] = {
        {params.instance_lw_radiance_device, r.instance_lw_radiance, tvl_.longwave,
         "tvl instance longwave radiance upload"},
        {params.instance_emissivity_device, r.instance_emissivity, tvl_.emissivity, "tvl instance emissivity upload"},
    };
    for (const auto& a : per_instance) {
        if (a.device != 0) continue;
        release(a.copy);
        if (!r.thermal_mode || !a.host.given() || instance_bytes == 0) continue;
        check_cuda(cuda::allocate(&a.copy, instance_bytes), a.step);
        upload(a.copy, a.host.data, instance_bytes, a.step);
    }

    SideFieldTables side_fields;
    if (shortwave) side_fields.install(*shortwave, scene_data);
    if (buffers_.params == nullptr) allocate_buffers(1, std::max<std::int32_t>(1, scene_data.band_count));
    LaunchParams p{};
    p.scene = scene_data;
    p.band_count = bands;
    p.stream_index = static_cast<std::int32_t>(((r.seed >> 32) ^ r.seed) & 0x7fffffffull);
    p.sun_direction[0] = r.sun_direction.x;
    p.sun_direction[1] = r.sun_direction.y;
    p.sun_direction[2] = r.sun_direction.z;
    for (int k = 0; k < 7; ++k) p.tvl_samples[k] = address(tvl_.samples[k]);
    p.tvl_sample_count = n;
    p.tvl_band_count = bands;
    p.tvl_rays_per_sample = r.rays_per_sample;
    p.tvl_max_depth = r.max_depth;
    p.tvl_sky[0] = address(tvl_.sky[0]);
    p.tvl_sky[1] = address(tvl_.sky[1]);
    p.tvl_sky[2] = sky_table.given() ? address(tvl_.directional_sky) : 0;
    for (int k = 0; k < 3; ++k) p.tvl_medium_optics[k] = address(tvl_.optics[k]);
    for (int k = 0; k < 4; ++k) p.tvl_results[k] = address(tvl_.results[k]);
    p.tvl_sunlit_probability = address(tvl_.sunlit);
    p.tvl_thermal = r.thermal_mode ? 1 : 0;
    p.tvl_longwave_radiance =
        params.instance_lw_radiance_device != 0 ? params.instance_lw_radiance_device : address(tvl_.longwave);
    p.tvl_emissivity =
        params.instance_emissivity_device != 0 ? params.instance_emissivity_device : address(tvl_.emissivity);
    p.transport_status = address(tvl_.status);
    p.has_transport_status = 1;
    launch_batches(pipeline(PipelineVariant::turbid_leaf), table(PipelineVariant::turbid_leaf), p, samples,
                   band_count, static_cast<unsigned>(r.rays_per_sample), context().stream,
                   {"params tvl", "launch tvl", "sync tvl"});
    std::uint32_t flags = 0;
    check_cuda(cuda::copy_to_host(&flags, tvl_.status, sizeof(flags)), "tvl status download");
    // A walk that could not be followed is raised as the CPU raises it.
    if (flags != 0) transport::raise_transport_fault(flags);
    return {tvl_.results[0], tvl_.results[1], tvl_.results[2], tvl_.results[3], tvl_.sunlit, n, bands};
}

backend::TurbidLeafRRTResult download_turbid_leaf_rrt(const Simulator::LeafRRTDeviceResults& d) {
    backend::TurbidLeafRRTResult out;
    const std::size_t samples = static_cast<std::size_t>(d.samples);
    const std::size_t cells = samples * static_cast<std::size_t>(d.bands);
    const struct {
        std::vector<float>& host;
        const void* device;
        std::size_t count;
        const char* step;
    } downloads[5] = {
        {out.absorbed_top, d.top, cells, "download tvl top"},
        {out.absorbed_bottom, d.bottom, cells, "download tvl bot"},
        {out.direct_top, d.direct_top, cells, "download tvl direct top"},
        {out.direct_bottom, d.direct_bottom, cells, "download tvl direct bot"},
        {out.sunlit_probability, d.sunlit_probability, samples, "download tvl sunlit probability"},
    };
    for (const auto& a : downloads) {
        a.host.resize(a.count);
        check_cuda(cuda::copy_to_host(a.host.data(), a.device, a.count * sizeof(float)), a.step);
    }
    return out;
}

backend::TurbidLeafRRTResult Simulator::run_turbid_leaf_rrt(SceneManager& scene, const TurbidLeafRRTParams& params) {
    validation::require_leaf_rrt_work_count(params.request.rays_per_sample, params.request.n_bands,
                                            static_cast<std::uint64_t>(params.request.n_leaf_samples()));
    const backend::FieldProgramRequirements compiler = begin_identity_check(scene);
    const backend::NativeArtifact artifact =
        finish_identity_check(compiler, true, backend::FieldProgramProfile::reconstructed, 128,
                              module_artifact_sha256(*this, {"energy_balance_radiation"}));
    backend::TurbidLeafRRTResult out = download_turbid_leaf_rrt(run_turbid_leaf_rrt_device(scene, params));
    out.execution = execution_record(backend::ExecutionWorkflow::radiation_field_process, "turbid_leaf_rrt", artifact,
                                     compiler);
    return out;
}

}  // namespace tarn::optix
