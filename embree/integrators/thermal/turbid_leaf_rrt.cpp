#include "embree/integrators/thermal/turbid_leaf_rrt.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/cosine_direction.h"
#include "common/transport/transport_fault.h"
#include "common/validation/request_validators.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/worker_team.h"
#include "embree/integrators/thermal/leaf_rrt_ray_sampling.h"

namespace tarn::embree {
namespace {

constexpr float kStep = 0.0002f;

// The media active at sample s: its listed entries (the first 8), or else
// its own medium under its own key.
transport::ActiveTurbidMedia sample_media(const requests::LeafRRTRequest& q, int32_t s, int32_t medium, int32_t key) {
    transport::ActiveTurbidMedia active;
    const int32_t* offsets = q.active_medium_offsets.data;
    if (offsets != nullptr && q.active_medium_ids.data != nullptr && q.active_instance_ids.data != nullptr &&
        offsets[s] < offsets[s + 1]) {
        for (int32_t k = offsets[s]; k < offsets[s + 1]; ++k) {
            if (active.count == kMaxActiveTurbidMedia) break;
            active.medium_ids[active.count] = q.active_medium_ids.data[k];
            active.instance_ids[active.count] = q.active_instance_ids.data[k];
            ++active.count;
        }
    } else if (medium >= 0) {
        active.count = 1;
        active.medium_ids[0] = medium;
        active.instance_ids[0] = key;
    }
    return active;
}

// Where a walk from the sample at `p` toward `d` starts, a step off it, and
// the media there. A sample this close to a face or to the tile wall has the
// step cross it: the sample's media no longer hold at the start, so they are
// found again there (back inside the tile first), as after a wrap.
struct WalkStart {
    float3 origin;
    transport::ActiveTurbidMedia active;
};

WalkStart walk_start(const LeafRRTRun& run, const float3& p, const float3& d,
                     const transport::ActiveTurbidMedia& at_sample) {
    EmbreeTurbidWalk w(run.query, run.tables, transport::kEventWalk, p + kStep * d, d);
    w.active = at_sample;
    if (!w.move_back_into_tile()) {
        const backend::RayHit hit = run.scene->trace_ray(p, d, 0.0f, kStep, false);
        if (hit.hit && run.tables.medium_of_material(hit.material_id) >= 0) w.find_media();
    }
    if (w.fault != 0) transport::raise_transport_fault(w.fault);
    return {w.origin, w.active};
}

// Absorptance of one leaf face; 1 outside any medium. In longwave a face
// reports all that reaches it: the caller takes the leaf's emissivity of it,
// once (the leaf material's shortwave optics say nothing of its emissivity).
float face_absorptance(const LeafRRTRun& run, int32_t medium, const float3& p, int32_t key, int32_t band, bool back) {
    if (medium < 0 || run.params->thermal_mode) return 1.0f;
    return leaf_rrt_leaf_optics(run, medium, p, key, band, back).a;
}

}  // namespace

FieldProgramSelection check_turbid_leaf_rrt_contract(const EmbreeSceneManager& scene) {
    return check_field_program_contract(scene, /*raise_constant_to_state=*/false, "turbid");
}

namespace {

// The run itself, for a checked request.
TurbidLeafRRTResult trace_leaf_samples(const EmbreeSceneManager& scene, const requests::LeafRRTRequest& params) {
    const int32_t n = params.n_leaf_samples(), bands = params.n_bands;
    const uint64_t cells = static_cast<uint64_t>(n) * static_cast<uint64_t>(bands);  // checked with the request

    TurbidLeafRRTResult r;
    r.execution =
        cpu_execution_record(backend::ExecutionWorkflow::radiation_field_process, "embree.cpu.turbid_leaf_rrt");
    r.absorbed_top.assign(static_cast<std::size_t>(cells), 0.0f);
    r.absorbed_bottom.assign(static_cast<std::size_t>(cells), 0.0f);
    r.direct_top.assign(static_cast<std::size_t>(cells), 0.0f);
    r.direct_bottom.assign(static_cast<std::size_t>(cells), 0.0f);
    r.sunlit_probability.assign(static_cast<std::size_t>(n), 0.0f);
    if (n <= 0 || bands <= 0) return r;

    // A leaf in a medium the scene does not hold has no optics: refused
    // before any work instead of giving not-a-number irradiances.
    for (int32_t s = 0; s < n; ++s)
        if (params.medium_ids.data[s] >= 0) scene.optical_turbid_medium(params.medium_ids.data[s]);
    for (int64_t k = 0; k < params.active_medium_ids.size; ++k)
        scene.optical_turbid_medium(params.active_medium_ids.data[k]);

    const LeafRRTRun run = make_leaf_rrt_run(scene, params);
    if (run.shortwave != nullptr) scene.check_material_optics(*run.shortwave);
    else scene.check_material_optics();
    const uint64_t h = ((params.seed >> 32) ^ params.seed) & 0x7fffffffull;
    const uint64_t sequence = h * 7919ull + 17ull;
    const float weight = kPi / static_cast<float>(params.rays_per_sample);
    const float* sun = params.sun_irradiance.or_null();

    std::atomic<int32_t> next{0};
    WorkerTeam team;
    // Each sample belongs to one worker, which writes its entries straight
    // into the result.
    team.run(resolve_thread_count(params.num_threads), [&](int) {
        for (int32_t s = next.fetch_add(1); s < n && !team.stop.load(std::memory_order_relaxed); s = next.fetch_add(1)) {
            const std::size_t at3 = 3 * static_cast<std::size_t>(s);
            const float* position = params.positions.data + at3;
            const float* given = params.normals.data + at3;
            const float3 p{position[0], position[1], position[2]};
            const float3 raw{given[0], given[1], given[2]};
            const float3 normal = (1.0f / std::sqrt(dot(raw, raw))) * raw;
            const int32_t medium = params.medium_ids.data[s];
            const int32_t key = params.instance_ids.data != nullptr ? params.instance_ids.data[s] : -1;
            const transport::ActiveTurbidMedia active = sample_media(params, s, medium, key);
            for (int32_t b = 0; b < bands; ++b) {
                const std::size_t e = static_cast<std::size_t>(b) * static_cast<std::size_t>(n) + static_cast<std::size_t>(s);
                const float a_top = face_absorptance(run, medium, p, key, b, false);
                const float a_bottom = face_absorptance(run, medium, p, key, b, true);
                for (int32_t i = 0; i < params.rays_per_sample && !team.stop.load(std::memory_order_relaxed); ++i) {
                    RNG rng;
                    rng.seed(static_cast<uint64_t>(s) * 1000003ull + static_cast<uint64_t>(b) * 9176ull +
                                 static_cast<uint64_t>(i),
                             sequence);
                    // A walk that could not be followed ends the run with its fault.
                    uint32_t fault = 0;
                    const float3 up = sample_cosine_direction(normal, rng);
                    const WalkStart from_top = walk_start(run, p, up, active);
                    const float top = leaf_rrt_sample_ray(run, b, rng, from_top.origin, up, from_top.active, fault);
                    if (fault != 0) transport::raise_transport_fault(fault);
                    r.absorbed_top[e] += top * weight * a_top;
                    const float3 down = sample_cosine_direction(-normal, rng);
                    const WalkStart from_bottom = walk_start(run, p, down, active);
                    const float bottom =
                        leaf_rrt_sample_ray(run, b, rng, from_bottom.origin, down, from_bottom.active, fault);
                    if (fault != 0) transport::raise_transport_fault(fault);
                    r.absorbed_bottom[e] += bottom * weight * a_bottom;
                    if (i != 0 || sun == nullptr || !(sun[b] > 0.0f)) continue;
                    const float3 u = run.sun_direction;
                    const WalkStart toward_sun = walk_start(run, p, u, active);
                    const LeafSegmentTransmittance t =
                        leaf_rrt_trace_segment(run, u, b, toward_sun.origin, toward_sun.active);
                    if (t.fault != 0) transport::raise_transport_fault(t.fault);
                    const float c = dot(normal, u);
                    const float f = std::fabs(c) * sun[b] * t.surface_transmittance;
                    // The leaf plane itself counts as lighting the upper face (with weight 0).
                    const bool upper = c >= 0.0f;
                    const float a = upper ? a_top : a_bottom;
                    (upper ? r.absorbed_top : r.absorbed_bottom)[e] += t.turbid_transmittance * f * a;
                    if (!t.blocked) (upper ? r.direct_top : r.direct_bottom)[e] += f * a;
                    if (b == 0) r.sunlit_probability[static_cast<std::size_t>(s)] = t.blocked ? 0.0f : t.turbid_transmittance;
                }
            }
        }
    });
    return r;
}

}  // namespace

TurbidLeafRRTResult run_turbid_leaf_rrt_cpu(const EmbreeSceneManager& scene, requests::LeafRRTRequest params) {
    validation::check_leaf_rrt_request(params, scene.num_instances());
    // The contract comes before any work, like every executor's.
    const FieldProgramSelection contract = check_turbid_leaf_rrt_contract(scene);
    TurbidLeafRRTResult r = trace_leaf_samples(scene, params);
    fill_provenance(r.execution, contract);
    return r;
}

TurbidLeafRRTResult run_turbid_leaf_rrt_in_process_cpu(const EmbreeSceneManager& scene,
                                                       requests::LeafRRTRequest params) {
    validation::check_leaf_rrt_request(params, scene.num_instances());
    return trace_leaf_samples(scene, params);
}

}  // namespace tarn::embree
