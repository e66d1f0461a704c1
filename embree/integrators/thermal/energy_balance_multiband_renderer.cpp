/*
 * Estimates what each primitive absorbs in each band by tracing sample paths from it. The request
 * is checked against the scene, the result arrays are sized and zeroed, and workers then take
 * primitive indices from a shared counter and add every sample straight into that primitive's
 * entries. No lock guards the results, because an index is handed out only once. A fault code from
 * a sample becomes an exception, which the team rethrows on the calling thread after joining the
 * workers.
 */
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
#include "common/scene/request_scene_reads.h"
#include "common/transport/transport_fault.h"
#include "common/validation/band_count.h"
#include "common/validation/request_validators.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/integrators/shared/field_program_check.h"
#include "embree/integrators/shared/primitive_sample_stream.h"
#include "embree/integrators/shared/worker_team.h"
#include "embree/integrators/thermal/multiband_path_sample.h"

namespace tarn::embree {
namespace {

// The sampler's way of adding to a tally. Plain addition is enough because one worker owns all
// entries of a primitive.
void add_to(float* result, float value) { *result += value; }

// The tallies of face `i` in one side's arrays (the partitioned ones only
// with the partition).
transport::MultibandFaceTallies face_tallies(std::vector<float>& total, std::vector<float>& direct,
                                             std::vector<float>& partitioned, std::vector<float>& partitioned_direct,
                                             bool partition, std::size_t i) {
    // The offset is i and not i * n_bands, since the arrays run over the primitives within a band:
    // with 100 primitives, band 2 of primitive 5 is entry 205.
    return {total.data() + i, direct.data() + i, partition ? partitioned.data() + i : nullptr,
            partition ? partitioned_direct.data() + i : nullptr};
}

}  // namespace

EnergyBalanceResult render_energy_balance_multiband(const EmbreeSceneManager& scene,
                                                    requests::EnergyBalanceMultibandRequest request) {
    const SceneRays rays = scene.rays("the energy balance");
    // Its light comes with the request, but for the scene's own sky where the request gives none.
    scene.check_spectral_reads(spectral_reads_of(request));
    // The count first, so that a huge one is refused as any count past the scene's.
    backend::require_bands_within_scene("n_bands", request.n_bands, scene.num_bands());
    validation::check_energy_balance_multiband_request(request, scene.n_primitives());
    check_scene_reads(scene, request);
    const int32_t n_bands = request.n_bands, n_samples = request.n_samples;
    const bool two_sided = request.two_sided;
    // Started after the request checks, so the reported time covers the contract check, the setup
    // and the tracing, but not the checks above.
    const auto start = std::chrono::steady_clock::now();
    const FieldProgramSelection contract = check_field_program_contract(scene, /*raise_constant_to_state=*/false);
    scene.check_material_optics(HostScene::multiband_energy_balance_reads(n_bands));
    const int32_t n = scene.n_primitives();
    // A negative primitive count would turn into a huge unsigned number, hence the clamp. 4 bands
    // and 1000 primitives make 4000 cells.
    const uint64_t extents[2] = {static_cast<uint64_t>(n_bands), static_cast<uint64_t>(std::max(n, 0))};
    const uint64_t cells = backend::checked_element_count(extents, 2, "n_bands x n_primitives");
    // Both size checks come before the arrays are allocated, so an excessive product is refused
    // first.
    backend::require_native_index(cells, "n_bands x n_primitives");

    EnergyBalanceResult r;
    r.execution =
        cpu_execution_record(backend::ExecutionWorkflow::radiation_field_process, "embree.cpu.radiation_field_process");
    backend::ExecutionRecord& e = r.execution;
    fill_provenance(e, contract);
    e.pipeline_create_jit_seconds = 0.0;
    // Runs before both returns, so an empty result carries a time too. 2,500,000 ns are stored as
    // 0.0025 s.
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
    // The arrays and the record are already set up here, so an empty scene returns a complete
    // result without starting threads.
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
    MultibandRun run = make_multiband_run(rays, geometry, in);
    // Dividing by the sample count here lets the tallies stay plain sums with no final pass. With
    // 64 samples the weights are about 0.0491 and 0.0156.
    const transport::MultibandSampleWeights weights{kPi / static_cast<float>(n_samples),
                                                    1.0f / static_cast<float>(n_samples)};

    std::atomic<int32_t> next{0};
    WorkerTeam team;
    // Set before the workers start, because they all share run.
    run.query.rays.set_walk_stop(WalkStop(&team.stop));
    // Each primitive belongs to one worker, which writes its entries straight
    // into the result.
    team.run(resolve_thread_count(request.num_threads), [&](int) {
        // One block per worker, reused for all its primitives, so threads never share band arrays
        // and the loop needs no new block per primitive.
        std::vector<float> scratch(static_cast<std::size_t>(transport::kMultibandBandArrays) *
                                   static_cast<std::size_t>(n_bands));
        const transport::MultibandBands bands = transport::multiband_bands(scratch.data(), n_bands);
        // Relaxed order is enough for the flag, which only asks for an early end; joining the
        // threads is what makes their results visible to the caller.
        for (int32_t i = next.fetch_add(1); i < n && !team.stop.load(std::memory_order_relaxed); i = next.fetch_add(1)) {
            const backend::PrimitiveGeometry& g = geometry[static_cast<std::size_t>(i)];
            const int32_t m = g.material_id;
            // Such a primitive keeps its zeros, and its partition flag stays 0.
            if (scene.medium_of_material(m) >= 0) continue;  // a turbid-medium boundary
            // Needs both the compiled quantity and a material that has a partition, so the answer
            // can differ between primitives of one run.
            const bool use_partition = partition && has_absorption_partition(run.closures, m);
            if (use_partition) r.absorption_partition_valid[static_cast<std::size_t>(i)] = 1;
            // Placed after the flag is set, so a run without samples still tells which primitives
            // have a partition.
            if (n_samples < 1) continue;
            transport::MultibandFace face;
            for (int k = 0; k < 3; ++k) {
                face.triangle.vertex[k] = primitive_vertex(g, k);
                face.uvs[k][0] = g.uvs[k][0];
                face.uvs[k][1] = g.uvs[k][1];
            }
            face.triangle.normal = primitive_normal(g);
            face.has_uv = g.has_uv;
            face.primitive_id = g.primitive_id;
            face.instance_id = g.instance_id;
            face.material = m;
            const std::size_t at = static_cast<std::size_t>(i);
            const transport::MultibandFaceTallies front =
                face_tallies(r.top, r.direct_top, r.partitioned_top, r.partitioned_direct_top, partition, at);
            // In a one-sided run this is only a placeholder: the bottom arrays are not indexed,
            // and the sampler gets a null pointer instead.
            const transport::MultibandFaceTallies back =
                two_sided ? face_tallies(r.bottom, r.direct_bottom, r.partitioned_bottom, r.partitioned_direct_bottom,
                                         partition, at)
                          : transport::MultibandFaceTallies{};
            // One entry per primitive, not per band.
            float* sunlit = &r.sunlit_fraction[at];
            // Polled per sample as well, so a primitive with many samples cannot hold up a stop.
            // The partial sums are then dropped, as the team rethrows.
            for (int32_t k = 0; k < n_samples && !team.stop.load(std::memory_order_relaxed); ++k) {
                // The random stream follows from primitive and sample, and one worker adds a
                // primitive's samples in order of k, so its sums do not depend on the thread
                // count. A code of 0 means no fault.
                if (const uint32_t fault = transport::multiband_primitive_sample(
                        run, face, i, k, use_partition, weights, bands, front, two_sided ? &back : nullptr, sunlit,
                        add_to))
                    transport::raise_transport_fault(fault);
            }
        }
    });
    finish();
    return r;
}

}  // namespace tarn::embree
