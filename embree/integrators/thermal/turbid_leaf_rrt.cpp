/*
 * Traces the reverse walks of turbid leaf samples on CPU threads and sums them into absorbed,
 * direct and sunlit arrays. Both entry points obtain the scene's rays and check the request before
 * they share one tracing routine; the standalone one also checks the work count and the
 * field-program contract and records its provenance. The tracing routine checks what the scene can
 * supply, builds the walk tables once, then lets workers take leaf samples from a shared counter.
 * A walk fault becomes an exception that ends the whole run.
 */
#include "embree/integrators/thermal/turbid_leaf_rrt.h"

#include <atomic>
#include <cstddef>
#include <stdexcept>

#include "common/geometry/constants.h"
#include "common/scene/request_scene_reads.h"
#include "common/transport/leaf_rrt_walk.h"
#include "common/transport/transport_fault.h"
#include "common/validation/request_validators.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/integrators/shared/worker_team.h"
#include "embree/integrators/thermal/leaf_rrt_ray_sampling.h"

namespace tarn::embree {
FieldProgramSelection check_turbid_leaf_rrt_contract(const EmbreeSceneManager& scene) {
    return check_field_program_contract(scene, /*raise_constant_to_state=*/false, "turbid");
}

namespace {

constexpr const char* kLeafTransportPurpose = "turbid leaf reverse transport";

// The CPU scene's closest hit a short way from a leaf sample.
struct NearHit {
    // Borrowed from the tracing routine, whose rays outlive the workers.
    const SceneRays* rays;
    backend::RayHit operator()(const float3& p, const float3& d, float t) const {
        return rays->trace_ray(p, d, 0.0f, t, false);
    }
};


// The run itself, for a checked request.
TurbidLeafRRTResult trace_leaf_samples(const SceneRays& rays, const requests::LeafRRTRequest& params) {
    const EmbreeSceneManager& scene = rays.scene();
    // Its light comes with the request, but for the scene's own sky where the request gives none.
    scene.check_spectral_reads(spectral_reads_of(params));
    check_scene_reads(scene, params);
    const int32_t n = params.n_leaf_samples(), bands = params.n_bands;
    // Widened before the product: 100000 samples in 50000 bands make 5000000000 cells, more than
    // 32 bits hold.
    const uint64_t cells = static_cast<uint64_t>(n) * static_cast<uint64_t>(bands);  // checked with the request

    TurbidLeafRRTResult r;
    r.execution =
        cpu_execution_record(backend::ExecutionWorkflow::radiation_field_process, "embree.cpu.turbid_leaf_rrt");
    r.absorbed_top.assign(static_cast<std::size_t>(cells), 0.0f);
    r.absorbed_bottom.assign(static_cast<std::size_t>(cells), 0.0f);
    r.direct_top.assign(static_cast<std::size_t>(cells), 0.0f);
    r.direct_bottom.assign(static_cast<std::size_t>(cells), 0.0f);
    // One entry per sample, not per band, unlike the four arrays above.
    r.sunlit_probability.assign(static_cast<std::size_t>(n), 0.0f);
    if (n <= 0 || bands <= 0) return r;

    LeafRRTRun run = make_leaf_rrt_run(rays, params);
    // The check must look at the materials the walks will read: the set compiled for this run when
    // there is one, otherwise the scene's own.
    const HostScene::OpticsReads reads =
        HostScene::leaf_transport_reads(bands, params.thermal_mode, params.sun_irradiance.data, params.sun_irradiance.size);
    if (run.shortwave != nullptr) scene.check_material_optics(reads, *run.shortwave);
    else scene.check_material_optics(reads);
    // Folds both halves of the 64-bit seed into 31 bits, so the upper half counts too. Seed 1
    // gives h = 1 and sequence 7936; seed 2**32 folds to the same h and therefore draws the same
    // streams.
    const uint64_t h = ((params.seed >> 32) ^ params.seed) & 0x7fffffffull;
    const uint64_t sequence = h * 7919ull + 17ull;
    // Cosine-distributed directions have density cos/pi, so irradiance is pi times the mean
    // radiance. With 4 rays each one counts pi/4, about 0.785, and the tallies need no division
    // afterwards.
    const float weight = kPi / static_cast<float>(params.rays_per_sample);

    const NearHit near_hit{&rays};

    std::atomic<int32_t> next{0};
    WorkerTeam team;
    // Set on the walk's own copy of the rays, after the run is built and before the workers start;
    // the copy used by near_hit carries no stop. Without it a worker deep in a long tile walk
    // would not notice that another one has failed.
    run.walk.query.rays.set_walk_stop(WalkStop(&team.stop));  // a walk along the tiles may cross 2**31 - 1 of them
    // Each sample belongs to one worker, which writes its entries straight
    // into the result.
    team.run(resolve_thread_count(params.num_threads), [&](int) {
        for (int32_t s = next.fetch_add(1); s < n && !team.stop.load(std::memory_order_relaxed); s = next.fetch_add(1)) {
            const std::size_t at3 = 3 * static_cast<std::size_t>(s);
            const float* position = params.positions.data + at3;
            const float* given = params.normals.data + at3;
            transport::LeafRRTPoint leaf;
            leaf.position = {position[0], position[1], position[2]};
            leaf.normal = transport::leaf_rrt_unit_normal({given[0], given[1], given[2]});
            leaf.medium = params.medium_ids.data[s];
            // Without instance ids the sample carries the key -1.
            leaf.key = params.instance_ids.data != nullptr ? params.instance_ids.data[s] : -1;
            leaf.active = transport::leaf_sample_media(params.active_medium_offsets.data, params.active_medium_ids.data,
                                                       params.active_instance_ids.data, s, leaf.medium, leaf.key);
            // The face is found once per sample, before the band loop, and reused for its bands
            // and rays.
            leaf.face = transport::leaf_rrt_sample_face(run.walk.tables, near_hit, leaf.position, leaf.normal);
            for (int32_t b = 0; b < bands; ++b) {
                // Band-major position: with n = 100, sample 5 of band 2 lands at 205. Two samples
                // never share an entry, so workers write without a lock.
                const std::size_t e = static_cast<std::size_t>(b) * static_cast<std::size_t>(n) + static_cast<std::size_t>(s);
                const float a_top = transport::leaf_rrt_face_absorptance(run.walk, leaf, b, false);
                const float a_bottom = transport::leaf_rrt_face_absorptance(run.walk, leaf, b, true);
                // The sunlit entry is indexed by sample alone, so the tallies of every band of
                // this sample point to the same value.
                const transport::LeafRRTTallies out{&r.absorbed_top[e], &r.absorbed_bottom[e], &r.direct_top[e],
                                                    &r.direct_bottom[e], &r.sunlit_probability[static_cast<std::size_t>(s)]};
                // Sample, band and ray index all go into the walk along with the sequence, so its
                // random stream does not depend on which worker runs it.
                for (int32_t i = 0; i < params.rays_per_sample && !team.stop.load(std::memory_order_relaxed); ++i) {
                    // A walk that could not be followed ends the run with its fault.
                    if (const uint32_t fault = transport::leaf_rrt_ray(run.walk, near_hit, leaf, s, b, i, sequence,
                                                                       weight, a_top, a_bottom, out))
                        transport::raise_transport_fault(fault);
                }
            }
        }
    });
    return r;
}

}  // namespace

// The request is checked before its counts are multiplied for the work limit, and provenance is
// written last because the execution record is created inside the tracing routine.
TurbidLeafRRTResult run_turbid_leaf_rrt_cpu(const EmbreeSceneManager& scene, requests::LeafRRTRequest params) {
    const SceneRays rays = scene.rays(kLeafTransportPurpose);
    validation::check_leaf_rrt_request(params, validation::leaf_rrt_scene_counts(scene));
    validation::require_leaf_rrt_work_count(params.rays_per_sample, params.n_bands,
                                            static_cast<uint64_t>(params.n_leaf_samples()));
    // The contract comes before any work, like every executor's.
    const FieldProgramSelection contract = check_turbid_leaf_rrt_contract(scene);
    TurbidLeafRRTResult r = trace_leaf_samples(rays, params);
    fill_provenance(r.execution, contract);
    return r;
}

// The request check stays, since the tracing routine indexes the request's arrays without checking
// them again.
TurbidLeafRRTResult run_turbid_leaf_rrt_in_process_cpu(const EmbreeSceneManager& scene,
                                                       requests::LeafRRTRequest params) {
    const SceneRays rays = scene.rays(kLeafTransportPurpose);
    validation::check_leaf_rrt_request(params, validation::leaf_rrt_scene_counts(scene));
    return trace_leaf_samples(rays, params);
}

}  // namespace tarn::embree
