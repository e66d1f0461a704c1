#include "embree/integrators/thermal/energy_balance_multiband_renderer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/closures/material_closures.h"
#include "common/contract/field_program_requirements.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/materials/field_records.h"
#include "common/results/multiband_absorbed_faces.h"
#include "common/sampling/cosine_direction.h"
#include "common/transport/transport_fault.h"
#include "common/validation/request_validators.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/field_program_check.h"
#include "embree/integrators/shared/primitive_sample_stream.h"
#include "embree/integrators/shared/worker_team.h"
#include "embree/integrators/thermal/multiband_path_sample.h"

namespace tarn::embree {
namespace {

constexpr float kOffset = 0.0001f;

// The result arrays of one face.
struct FaceTallies {
    std::vector<float>* total;
    std::vector<float>* direct;
    std::vector<float>* partitioned;         // null without the partition
    std::vector<float>* partitioned_direct;  // likewise
};

// Per-worker scratch, allocated once per worker.
struct WorkerScratch {
    std::vector<float> radiance, throughput, partition, absorptance;
    MultibandPathScratch path;
    explicit WorkerScratch(int32_t bands)
        : radiance(static_cast<std::size_t>(bands)),
          throughput(static_cast<std::size_t>(bands)),
          partition(static_cast<std::size_t>(bands)),
          absorptance(static_cast<std::size_t>(bands)),
          path(bands) {}
};

struct SampleWeights {
    float diffuse;  // pi / n_samples
    float sun;      // 1 / n_samples
};

// One sample of one face of primitive i: its diffuse light from a path
// sample, then its direct sun. `context` is the face's shading point with
// its side set; `partition` says whether the partition values apply.
void add_face_sample(const MultibandRun& run, int32_t i, const float3& p, const float3& normal, FieldContext context,
                     bool partition, const SampleWeights& w, WorkerScratch& s, RNG& rng, const FaceTallies& face,
                     float& sunlit) {
    const MultibandRadiationInputs& in = run.in;
    const std::size_t n = static_cast<std::size_t>(run.n_primitives);
    for (int32_t j = 0; j < in.n_bands; ++j) {
        context.band = j;
        context.wavelength_nm = band_wavelength_or(run.closures, j, 0.0f);
        s.absorptance[static_cast<std::size_t>(j)] =
            multiband_surface_optics(run, context.material_id, i, context).absorptance();
    }
    const float3 origin = p + kOffset * normal;
    const float3 direction = sample_cosine_direction(normal, rng);
    if (const uint32_t fault =
            energy_balance_multiband_sample(run, origin, direction, s.radiance.data(), s.throughput.data(), s.path, rng))
        transport::raise_transport_fault(fault);
    for (int32_t j = 0; j < in.n_bands; ++j) {
        const std::size_t b = static_cast<std::size_t>(j), at = b * n + static_cast<std::size_t>(i);
        const float v = w.diffuse * s.radiance[b] * s.absorptance[b];
        (*face.total)[at] += v;
        if (partition) (*face.partitioned)[at] += v * s.partition[b];
    }
    if (in.sun_irradiance == nullptr) return;
    const float c = dot(normal, in.sun_direction);
    if (!(c > 0.0f)) return;  // only the face in front of the sun; edge-on gets nothing
    for (int32_t j = 0; j < in.n_bands; ++j) {
        const std::size_t b = static_cast<std::size_t>(j), at = b * n + static_cast<std::size_t>(i);
        const float v = in.sun_irradiance[j] * w.sun * c * s.absorptance[b];
        (*face.direct)[at] += v;
        if (partition) (*face.partitioned_direct)[at] += v * s.partition[b];
    }
    uint32_t fault = 0;
    const float t = multiband_sun_transmittance(run, origin, fault);
    if (fault != 0) transport::raise_transport_fault(fault);
    if (!(t > 0.0f)) return;
    sunlit += w.sun * t;
    for (int32_t j = 0; j < in.n_bands; ++j) {
        const std::size_t b = static_cast<std::size_t>(j), at = b * n + static_cast<std::size_t>(i);
        const float v = in.sun_irradiance[j] * w.sun * c * t * s.absorptance[b];
        (*face.total)[at] += v;
        if (partition) (*face.partitioned)[at] += v * s.partition[b];
    }
}

}  // namespace

EnergyBalanceResult render_energy_balance_multiband(const EmbreeSceneManager& scene,
                                                    requests::EnergyBalanceMultibandRequest request) {
    validation::check_energy_balance_multiband_request(request, scene.n_primitives());
    const int32_t n_bands = request.n_bands, n_samples = request.n_samples;
    const bool two_sided = request.two_sided;
    const auto start = std::chrono::steady_clock::now();
    const FieldProgramSelection contract = check_field_program_contract(scene, /*raise_constant_to_state=*/false);
    scene.check_material_optics();
    const int32_t n = scene.n_primitives();
    const uint64_t extents[2] = {static_cast<uint64_t>(n_bands), static_cast<uint64_t>(std::max(n, 0))};
    const uint64_t cells = backend::checked_element_count(extents, 2, "n_bands x n_primitives");
    backend::require_native_index(cells, "n_bands x n_primitives");

    EnergyBalanceResult r;
    r.execution =
        cpu_execution_record(backend::ExecutionWorkflow::radiation_field_process, "embree.cpu.radiation_field_process");
    backend::ExecutionRecord& e = r.execution;
    fill_provenance(e, contract);
    e.pipeline_create_jit_seconds = 0.0;
    const auto finish = [&] {
        e.dispatch_seconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() /
            1e9;
    };

    const bool partition = (contract.compiler.quantities &
                            backend::field_feature_bit(static_cast<int32_t>(FieldQuantity::AbsorptionPartition))) != 0;
    const std::size_t size = static_cast<std::size_t>(cells), prims = static_cast<std::size_t>(std::max(n, 0));
    backend::zero_multiband_absorbed_faces(r, size, two_sided, partition);
    r.sunlit_fraction.assign(prims, 0.0f);
    if (partition) r.absorption_partition_valid.assign(prims, 0);
    if (n <= 0 || n_bands <= 0) {
        finish();
        return r;
    }

    const std::vector<backend::PrimitiveGeometry> geometry = scene.primitive_geometry();
    MultibandRadiationInputs in;
    in.n_bands = n_bands;
    in.max_depth = request.max_depth;
    in.sun_irradiance = request.sun_irradiance.or_null();
    in.sky_diffuse_radiance = request.sky_diffuse_radiance.or_null();
    in.sky_directional_table = request.sky_directional_table.or_null();
    in.sun_direction = normalized(request.sun_direction);
    in.sw_albedos = request.sw_albedos.or_null();
    in.sw_reflectance = request.sw_reflectance.or_null();
    in.sw_back_reflectance = request.sw_back_reflectance.or_null();
    in.sw_transmittance = request.sw_transmittance.or_null();
    const MultibandRun run = make_multiband_run(scene, geometry, in);
    const SampleWeights weights{kPi / static_cast<float>(n_samples), 1.0f / static_cast<float>(n_samples)};
    const FaceTallies front{&r.top, &r.direct_top, &r.partitioned_top, &r.partitioned_direct_top};
    const FaceTallies back{&r.bottom, &r.direct_bottom, &r.partitioned_bottom, &r.partitioned_direct_bottom};

    std::atomic<int32_t> next{0};
    WorkerTeam team;
    // Each primitive belongs to one worker, which writes its entries straight
    // into the result.
    team.run(resolve_thread_count(request.num_threads), [&](int) {
        WorkerScratch scratch(n_bands);
        for (int32_t i = next.fetch_add(1); i < n && !team.stop.load(std::memory_order_relaxed); i = next.fetch_add(1)) {
            const backend::PrimitiveGeometry& g = geometry[static_cast<std::size_t>(i)];
            const int32_t m = g.material_id;
            if (scene.medium_of_material(m) >= 0) continue;  // a turbid-medium boundary
            const bool use_partition = partition && has_absorption_partition(run.closures, m);
            if (use_partition) r.absorption_partition_valid[static_cast<std::size_t>(i)] = 1;
            if (n_samples < 1) continue;
            const float3 a = primitive_vertex(g, 0), b = primitive_vertex(g, 1), c = primitive_vertex(g, 2);
            const float3 normal = primitive_normal(g);
            float& sunlit = r.sunlit_fraction[static_cast<std::size_t>(i)];
            for (int32_t k = 0; k < n_samples && !team.stop.load(std::memory_order_relaxed); ++k) {
                RNG rng;
                const Barycentric bc = primitive_sample_point(i, k, rng);
                const float u = bc.u, v = bc.v, w0 = bc.w;
                FieldContext context;
                context.position = w0 * a + u * b + v * c;
                context.normal = normal;
                context.geometric_normal = normal;
                if (g.has_uv) {
                    context.uv = {w0 * g.uvs[0][0] + u * g.uvs[1][0] + v * g.uvs[2][0],
                                  w0 * g.uvs[0][1] + u * g.uvs[1][1] + v * g.uvs[2][1]};
                    context.has_uv = true;
                }
                context.primitive_id = g.primitive_id;
                context.global_primitive_id = i;
                context.instance_id = g.instance_id;
                context.material_id = m;
                if (use_partition) {
                    // One value per band and sample serves every partitioned contribution.
                    const MaterialData& material = run.closures.materials[m];
                    for (int32_t j = 0; j < n_bands; ++j) {
                        context.band = j;
                        context.wavelength_nm = band_wavelength_or(run.closures, j, 0.0f);
                        const FieldValue share = evaluate_absorption_partition(run.closures, material, context);
                        scratch.partition[static_cast<std::size_t>(j)] =
                            share.found ? share.value : std::numeric_limits<float>::quiet_NaN();
                    }
                }
                add_face_sample(run, i, context.position, normal, context, use_partition, weights, scratch, rng, front,
                                sunlit);
                if (!two_sided) continue;
                context.is_back_face = true;
                add_face_sample(run, i, context.position, -normal, context, use_partition, weights, scratch, rng, back,
                                sunlit);
            }
        }
    });
    finish();
    return r;
}

}  // namespace tarn::embree
