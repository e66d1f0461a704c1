// The multiband energy-balance driver: the field-program contract first,
// then the request's checks in a fixed order, then the launches of each
// chunk of at most 64 bands over per-call device buffers (the dispatch time
// is the chunks' sum), long chunks in launch batches.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/contract/field_program_names.h"
#include "common/scene/request_scene_reads.h"
#include "common/transport/multiband_path_sample.h"
#include "common/materials/field_records.h"
#include "common/results/absorption_partition_flags.h"
#include "common/results/multiband_absorbed_faces.h"
#include "common/transport/transport_fault.h"
#include "common/validation/band_count.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "optix/device/device_buffer.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/drivers/built_scene_check.h"
#include "optix/simulator/drivers/driver_identity.h"
#include "optix/simulator/drivers/energy_balance_geometry.h"
#include "optix/simulator/launch_grid_batches.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

constexpr std::int32_t kBandsPerLaunch = 64;
// One band of the directional sky holds 512 values, so a request of 3 bands must bring 1536, and
// the chunk that starts at band 64 reads from value 32768.
constexpr std::int64_t kSkyValuesPerBand = 16 * 32;

double seconds_since(std::chrono::steady_clock::time_point from) {
    // A steady clock cannot jump backwards when the system time is adjusted, so an interval is
    // never negative.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void require(bool ok, const char* message) {
    if (!ok) throw std::runtime_error(message);
}

// Band rows [first, first + bands) of a band-major array of `row` values
// per band on the device, or an empty buffer for an absent array.
cuda::DeviceBuffer<float> upload_rows(const requests::FloatArray& a, std::int64_t first, std::int64_t bands,
                                      std::int64_t row, const char* step) {
    cuda::DeviceBuffer<float> out;
    if (!a.given()) return out;
    // Offsets count values, not bytes: with first = 64 and a row of 1000 primitives the copy
    // starts at value 64000. The caller must have checked the array's size, as nothing here
    // compares it with first + bands.
    const std::size_t count = static_cast<std::size_t>(bands * row);
    check_cuda(out.allocate(count), step);
    check_cuda(cuda::copy_to_device(out.data(), a.data + first * row, count * sizeof(float)), step);
    return out;
}

cuda::DeviceBuffer<float> zeroed(std::size_t count, const char* step) {
    cuda::DeviceBuffer<float> out;
    // Fresh device memory holds arbitrary values, and the host later copies whole result buffers
    // back, so a cell that no path reaches must already read 0.
    check_cuda(out.allocate(count), step);
    check_cuda(cuda::fill_zero(out.data(), count * sizeof(float)), step);
    return out;
}

}  // namespace

// Settles the variant and its artifact, prepares the pipeline, checks the request, then loops over
// band chunks. Each chunk uploads its slice of the input, launches, reads the status word and
// copies its results into the matching slice of the host arrays. Any failed check or launch
// throws, so a caller gets either all bands or no result.
backend::EnergyBalanceResult Simulator::run_energy_balance_multiband(
    SceneManager& scene, const requests::EnergyBalanceMultibandRequest& request) {
    require_built_scene(scene);
    // Its light comes with the request, but for the scene's own sky where the request gives none.
    scene.check_spectral_reads(spectral_reads_of(request));
    check_scene_reads(scene, request);
    // This copy steers the rest of the run: its profile helps choose the variant, its quantities
    // decide whether partitioned results are made, and it goes into the execution record.
    const backend::FieldProgramRequirements compiler = begin_identity_check(scene);
    // The count first: the optics are checked band by band, over the bands the scene has.
    backend::require_bands_within_scene("n_bands", request.n_bands, scene.num_bands(),
                                        "run_energy_balance_multiband: ");
    scene.check_material_optics(HostScene::multiband_energy_balance_reads(request.n_bands));
    const SceneData data = scene.get_scene_data();
    const bool turbid = data.optical_turbid_medium_count > 0;
    // Turbid wins over constant. A turbid scene whose compiler profile is constant still takes the
    // full multiband variant and, below, requests a reconstructed artifact.
    const bool constant = !turbid && compiler.profile == backend::FieldProgramProfile::constant;
    const PipelineVariant variant = turbid     ? PipelineVariant::energy_balance_multiband
                                    : constant ? PipelineVariant::energy_balance_mesh_constant
                                               : PipelineVariant::energy_balance_mesh;
    // The conditions here must stay the same as those for the variant above, because the
    // artifact's hash is taken from this module while the launch uses that variant.
    const char* module = turbid     ? "energy_balance_radiation"
                         : constant ? "energy_balance_radiation_mesh_constant"
                                    : "energy_balance_radiation_mesh";
    const backend::NativeArtifact artifact = finish_identity_check(
        compiler, turbid, constant ? backend::FieldProgramProfile::constant : backend::FieldProgramProfile::reconstructed,
        128, module_artifact_sha256(*this, {module}));
    // The interval covers initialisation and pipeline creation; the shader binding tables are
    // built after it ends.
    const auto created_from = std::chrono::steady_clock::now();
    init();
    if (turbid) init_eb_mb_pipeline();
    else init_eb_mb_mesh_pipeline(constant);
    const double pipeline_seconds = seconds_since(created_from);
    const std::vector<HitGroupData> records = scene.get_hitgroup_data();
    const HitGroupDataList meshes(records);
    if (turbid) {
        build_sbt_eb(meshes);
        build_sbt_eb_mb(meshes);
    } else {
        build_sbt_eb_mb_mesh(meshes, constant);
    }

    const std::int32_t n = scene.n_primitives();
    // The request checks from here on run with the pipeline already prepared, but before this
    // method allocates any device buffer.
    require(n > 0, "run_energy_balance_multiband: scene has 0 primitives");
    const requests::EnergyBalanceMultibandRequest& q = request;
    require(q.n_bands >= 1, "run_energy_balance_multiband: n_bands must be > 0");
    require(q.n_samples >= 1, "run_energy_balance_multiband: n_samples must be > 0");
    require(q.max_depth >= 1, "run_energy_balance_multiband: max_depth must be > 0");
    // The 64-bit band count makes the product 64-bit too: 300 bands over 10 million primitives are
    // 3 billion cells, more than a 32-bit integer holds.
    const std::int64_t bands = q.n_bands, cells = bands * n;
    require(!q.sky_directional_table.given() || q.sky_directional_table.size == bands * kSkyValuesPerBand,
            "run_energy_balance_multiband: directional sky must have n_bands * 16 * 32 values");
    require(!q.sw_albedos.given() || q.sw_albedos.size == cells,
            "run_energy_balance_multiband: sw_albedos must have n_bands * n_primitives values");
    const bool split = q.sw_reflectance.given();
    // Front reflectance alone decides the mode. When it is given, all three arrays must hold one
    // value per cell; when it is not, a back reflectance or transmittance by itself is refused
    // rather than ignored.
    require(split ? q.sw_back_reflectance.size == cells && q.sw_transmittance.size == cells &&
                        q.sw_reflectance.size == cells
                  : !q.sw_back_reflectance.given() && !q.sw_transmittance.given(),
            "run_energy_balance_multiband: split optics require front reflectance, back reflectance, and "
            "transmittance arrays with n_bands * n_primitives values");
    // The value rules every backend shares, on a copy that settles the sun.
    requests::EnergyBalanceMultibandRequest r = request;
    // From here on the launch values come from r, since the caller's request keeps its unsettled
    // sun direction.
    validation::check_energy_balance_multiband_request(r, n);
    // The compiler's record, not the request, decides whether the partitioned arrays exist.
    const bool partitioned =
        (compiler.quantities &
         backend::field_feature_bit(static_cast<std::int32_t>(FieldQuantity::AbsorptionPartition))) != 0;
    if (data.instance_count == 0 || data.max_mesh_triangles == 0)
        refuse_scene_without_geometry("run_energy_balance_multiband", scene);
    const std::size_t n_cells = static_cast<std::size_t>(cells), prims = static_cast<std::size_t>(n);
    // The flags come from the primitives' material map, checked before any
    // launch so a malformed map costs no work.
    std::vector<std::int32_t> material_of_primitive;
    if (partitioned) {
        material_of_primitive = scene.materialize_primitive_mat_ids();
        require(material_of_primitive.size() == prims, "absorption partition primitive material map is malformed");
    }

    backend::EnergyBalanceResult out;
    // The host arrays need their full size before the loop, because each chunk writes through a
    // raw pointer into its own slice and never grows them.
    backend::zero_multiband_absorbed_faces(out, n_cells, r.two_sided, partitioned);
    // Held per primitive, not per band and primitive like the other results.
    out.sunlit_fraction.assign(prims, 0.0f);

    // The parameter buffer outlives the call and the single-band driver uses it too, so it is made
    // only while missing, with room for at least one band.
    if (buffers_.params == nullptr) allocate_buffers(1, std::max<std::int32_t>(1, data.band_count));
    cuda::DeviceBuffer<std::uint32_t> status;
    check_cuda(status.allocate(1), "eb_mb status alloc");
    const auto address = [](const void* pointer) { return reinterpret_cast<DevicePointer>(pointer); };
    const OptixPipeline pipe = pipeline(variant);
    const OptixShaderBindingTable& sbt = table(variant);
    // The per-path band state of one launch batch.
    const std::size_t paths = largest_launch_box(data.max_mesh_triangles, data.instance_count,
                                                 static_cast<std::uint32_t>(r.n_samples), launch_batch_items());
    double dispatch_seconds = 0.0;
    for (std::int64_t first = 0; first < bands; first += kBandsPerLaunch) {
        // The last chunk takes the remainder: 150 bands start chunks at 0, 64 and 128, of 64, 64
        // and 22 bands.
        const std::int64_t chunk = std::min<std::int64_t>(kBandsPerLaunch, bands - first);
        const std::size_t chunk_cells = static_cast<std::size_t>(chunk) * prims;
        const cuda::DeviceBuffer<float> sun = upload_rows(r.sun_irradiance, first, chunk, 1, "eb_mb sun_irr upload");
        const cuda::DeviceBuffer<float> sky =
            upload_rows(r.sky_diffuse_radiance, first, chunk, 1, "eb_mb sky_diff upload");
        const cuda::DeviceBuffer<float> table_rows =
            upload_rows(r.sky_directional_table, first, chunk, kSkyValuesPerBand, "eb_mb directional sky upload");
        const cuda::DeviceBuffer<float> albedos = upload_rows(r.sw_albedos, first, chunk, n, "eb_mb sw_albedos upload");
        const cuda::DeviceBuffer<float> reflectance =
            upload_rows(r.sw_reflectance, first, chunk, n, "eb_mb sw_reflectance upload");
        const cuda::DeviceBuffer<float> back =
            upload_rows(r.sw_back_reflectance, first, chunk, n, "eb_mb sw_back_reflectance upload");
        const cuda::DeviceBuffer<float> transmittance =
            upload_rows(r.sw_transmittance, first, chunk, n, "eb_mb sw_transmittance upload");
        // The order is top, bottom, direct top, direct bottom. The address loop and the download
        // list below both rely on it.
        const cuda::DeviceBuffer<float> results[4] = {
            zeroed(chunk_cells, "eb_mb top zero"), zeroed(chunk_cells, "eb_mb bot zero"),
            zeroed(chunk_cells, "eb_mb direct top zero"), zeroed(chunk_cells, "eb_mb direct bot zero")};
        // Top, bottom, direct top, direct bottom, as the results.
        const cuda::DeviceBuffer<float> parts[4] = {
            partitioned ? zeroed(chunk_cells, "eb_mb partitioned top zero") : cuda::DeviceBuffer<float>{},
            partitioned ? zeroed(chunk_cells, "eb_mb partitioned bot zero") : cuda::DeviceBuffer<float>{},
            partitioned ? zeroed(chunk_cells, "eb_mb partitioned direct top zero") : cuda::DeviceBuffer<float>{},
            partitioned ? zeroed(chunk_cells, "eb_mb partitioned direct bot zero") : cuda::DeviceBuffer<float>{}};
        const cuda::DeviceBuffer<float> sunlit = zeroed(prims, "eb_mb sunlit fraction zero");
        // The size follows the chunk as well as the batch, so a final chunk of 22 bands needs
        // 22/64 of what a full one takes.
        const cuda::DeviceBuffer<float> workspace = zeroed(
            paths * static_cast<std::size_t>(transport::kMultibandBandArrays) * static_cast<std::size_t>(chunk),
            "eb_mb workspace alloc");
        // Cleared for every chunk, so the flags read after a launch belong to that chunk alone.
        check_cuda(cuda::fill_zero(status.data(), sizeof(std::uint32_t)), "eb_mb status zero");

        // Built anew for each chunk, so no address of an earlier chunk's buffers is carried over.
        LaunchParams params{};
        params.scene = data;
        params.samples_per_element = r.n_samples;
        params.sun_direction[0] = r.sun_direction.x;
        params.sun_direction[1] = r.sun_direction.y;
        params.sun_direction[2] = r.sun_direction.z;
        params.mb_band_count = static_cast<std::int32_t>(chunk);
        params.mb_sun_irradiance = address(sun.data());
        params.mb_sky_radiance = address(sky.data());
        params.mb_sky_table = address(table_rows.data());
        for (int k = 0; k < 4; ++k) {
            // Even k are the top faces and odd k the bottom ones. A one-sided run passes 0 for
            // entries 1 and 3, and the download loop skips them for the same reason.
            const bool side = k % 2 == 0 || r.two_sided;
            params.mb_results[k] = side ? address(results[k].data()) : 0;
            params.mb_partitioned[k] = side ? address(parts[k].data()) : 0;
        }
        params.mb_sunlit_fraction = address(sunlit.data());
        params.mb_optics[0] = address(albedos.data());
        if (split) {
            params.mb_optics[1] = address(reflectance.data());
            params.mb_optics[2] = address(back.data());
            params.mb_optics[3] = address(transmittance.data());
        }
        params.mb_max_depth = r.max_depth;
        // Device arrays start at the chunk's first band, so the offset is what ties them to the
        // whole range: the second chunk of 150 bands has count 64 and offset 64.
        params.mb_band_offset = static_cast<std::int32_t>(first);
        params.throughput = address(workspace.data());
        params.transport_status = address(status.data());
        params.has_transport_status = 1;
        // Uploads and zeroing before this point and downloads after the launch stay outside the
        // dispatch time.
        const auto dispatch_from = std::chrono::steady_clock::now();
        launch_batches(pipe, sbt, params, data.max_mesh_triangles, data.instance_count,
                       static_cast<unsigned>(r.n_samples), context().stream,
                       {"params eb_mb", "launch eb_mb", "sync eb_mb"});
        dispatch_seconds += seconds_since(dispatch_from);

        // Read before any result, so a faulted chunk throws without its values being copied out.
        std::uint32_t flags = 0;
        check_cuda(cuda::copy_to_host(&flags, status.data(), sizeof(flags)), "eb_mb status download");
        // A path that could not be followed is raised as the CPU raises it.
        if (flags != 0) transport::raise_transport_fault(flags);
        const struct {
            DevicePointer from;
            std::vector<float>* to;
            const char* step;
        } downloads[8] = {
            {params.mb_results[0], &out.top, "download eb_mb top"},
            {params.mb_results[1], &out.bottom, "download eb_mb bot"},
            {params.mb_results[2], &out.direct_top, "download eb_mb direct top"},
            {params.mb_results[3], &out.direct_bottom, "download eb_mb direct bot"},
            {params.mb_partitioned[0], &out.partitioned_top, "download eb_mb partitioned top"},
            {params.mb_partitioned[1], &out.partitioned_bottom, "download eb_mb partitioned bot"},
            {params.mb_partitioned[2], &out.partitioned_direct_top, "download eb_mb partitioned direct top"},
            {params.mb_partitioned[3], &out.partitioned_direct_bottom, "download eb_mb partitioned direct bot"},
        };
        for (const auto& d : downloads) {
            if (d.from == 0) continue;
            // Host arrays are band-major like the request's: with 1000 primitives, the chunk at
            // band 64 lands at element 64000.
            check_cuda(cuda::copy_to_host(d.to->data() + static_cast<std::size_t>(first) * prims,
                                          reinterpret_cast<const void*>(d.from), chunk_cells * sizeof(float)),
                       d.step);
        }
        // Whether the sun reaches a face does not depend on the band.
        check_cuda(cuda::copy_to_host(out.sunlit_fraction.data(), sunlit.data(), prims * sizeof(float)),
                   "download eb_mb sunlit fraction");
    }
    // The flags depend on materials and texture bindings, not on the launches, so one pass after
    // the loop covers all bands.
    if (partitioned)
        out.absorption_partition_valid =
            backend::absorption_partition_flags(material_of_primitive, scene.field_resources().texture_bindings());
    // Pairs the artifact checked before the launches with the two timings, one for preparing the
    // pipeline and one summed over the chunks.
    out.execution = execution_record(backend::ExecutionWorkflow::radiation_field_process, "radiation_field_process",
                                     artifact, compiler, pipeline_seconds, dispatch_seconds);
    return out;
}

}  // namespace tarn::optix
