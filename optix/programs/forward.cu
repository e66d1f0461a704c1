// Modules "forward_optical" and "forward_optical_constant": one launch
// index per photon of the batch, traced by the CPU's photon body from the
// CPU's stream of its absolute index (through the optical turbid media by the
// turbid entry, which only the non-constant variant's pipeline offers); its
// absorption, BRF reflections and escape added atomically to the launch's
// accumulators. The module files of both variants are the PTX of this source.
#include <cstdint>

#include "common/transport/forward_grid_cell.h"
#include "common/transport/forward_photon_tally.h"
#include "common/transport/turbid_brf_way_out.h"
#include "optix/programs/photon_launch_view.h"

namespace tarn::optix::programs {
namespace {

struct DeviceForwardRun : transport::ForwardGrid {
    std::int32_t bands = 1, rr_depth = 0;
    bool turbid = false;
    std::int32_t terrain_instance_id = -1;
    std::int32_t num_brf_dirs = 0;
    const float* brf_directions = nullptr;  // num_brf_dirs triples
    const float3* brf_units = nullptr;      // turbid runs only
    ClosureSceneView closures;
    transport::TurbidSceneTables tables;
    OptixRayQuery rays;
    DeviceTransportQuery query;  // turbid runs: the way out through the media
    RepetitionSettings repetition;
    WalkStop walk_stop;
};

// The way out toward a BRF direction of a surface scene: an occlusion test
// through the scene and its periodic copies, as the CPU's.
class DeviceBrf {
public:
    TARN_HOST_DEVICE DeviceBrf(const DeviceForwardRun& run, const transport::PhotonMediaView*, const float3& origin,
                               const float3& d, float)
        : blocked_(periodic_shadow_walk(run.repetition, run.tables.min_z, run.tables.max_z, d, origin,
                                        [&](const float3& from, float tmin, float tfar) {
                                            return run.rays.blocked(from, d, tmin, tfar);
                                        },
                                        run.walk_stop)) {}
    TARN_HOST_DEVICE bool blocked() const noexcept { return blocked_; }
    TARN_HOST_DEVICE std::uint32_t fault() const noexcept { return 0; }
    TARN_HOST_DEVICE float transmittance(std::int32_t) const noexcept { return blocked_ ? 0.0f : 1.0f; }

private:
    bool blocked_;
};

// The way out of a turbid run: through the media around the photon, which
// the turbid walk always passes.
class DeviceTurbidBrf : public transport::TurbidBrfWayOut<DeviceTransportQuery> {
public:
    TARN_HOST_DEVICE DeviceTurbidBrf(const DeviceForwardRun& run, const transport::PhotonMediaView* media,
                                     const float3& origin, const float3& d, float lead_in)
        : TurbidBrfWayOut(run.query, run.tables, *media, origin, d, lead_in) {}
};

using ForwardTally = transport::ForwardPhotonTally<DeviceForwardRun, AtomicTallyBuffer, DevicePhoton, DeviceBrf>;
using TurbidForwardTally =
    transport::ForwardPhotonTally<DeviceForwardRun, AtomicTallyBuffer, DevicePhoton, DeviceTurbidBrf>;

// The launch's run, tally buffers and photon source.
TARN_HOST_DEVICE TARN_DEVICE_INLINE void set_up_forward_run(const LaunchParams& p, DeviceForwardRun& run,
                                                            transport::ForwardTallyBuffers<AtomicTallyBuffer>& t,
                                                            DevicePhotonSource& source) {
    const SceneData& s = p.scene;
    run.nx = p.grid_nx;
    run.ny = p.grid_ny;
    run.layers = p.layer_count;
    run.layer_heights = reinterpret_cast<const float*>(p.layer_heights);
    run.cx = p.cell_x;
    run.cy = p.cell_y;
    run.bands = s.band_count;
    run.rr_depth = p.roulette_depth;
    run.terrain_instance_id = p.terrain_accumulator != 0 ? p.terrain_instance : -1;
    run.num_brf_dirs = p.brf_directions != 0 ? p.brf_count : 0;
    run.brf_directions = reinterpret_cast<const float*>(p.brf_directions);
    run.closures = scene_closure_view(s);
    run.turbid = s.optical_turbid_medium_count > 0;
    run.tables = scene_turbid_tables(s);
    run.rays.traversable = s.traversable;
    run.query = {run.rays, &run.tables, nullptr, launch_walk_stop(p)};
    // Turbid runs: the driver uploads the BRF directions as unit vectors.
    if (run.turbid) run.brf_units = reinterpret_cast<const float3*>(p.brf_directions);
    run.repetition.num_repetitions = s.repetitions;
    run.repetition.scene_x_size = s.scene_size_x;
    run.repetition.scene_y_size = s.scene_size_y;
    run.walk_stop = launch_walk_stop(p);

    const auto bands = static_cast<std::size_t>(run.bands);
    const std::size_t cells = static_cast<std::size_t>(run.nx) * run.ny * run.layers * bands;
    t.grid = launch_tally(p.fpar, cells);
    t.grid_direct = launch_tally(p.fpar_direct, cells);
    t.grid_diffuse = launch_tally(p.fpar_diffuse, cells);
    t.escaped = launch_tally(p.escape, bands);
    t.brf = launch_tally(p.brf_accumulators, static_cast<std::size_t>(run.num_brf_dirs) * bands);
    t.albedo = launch_tally(p.albedo, bands);
    t.terrain = launch_tally(p.terrain_accumulator, bands);
    t.incident = launch_tally(p.incident, bands);
    if (p.per_leaf != 0) {
        const std::size_t leaves = static_cast<std::size_t>(p.leaf_count) * bands;
        t.leaf = launch_tally(p.leaf_accumulators, leaves);
        // Turbid runs: each medium's absorption follows the leaves' in the
        // same buffer, as the result lists them.
        if (run.turbid && t.leaf.active())
            t.medium = {t.leaf.data + leaves, static_cast<std::size_t>(run.tables.media_count) * bands};
    }
    source = launch_photon_source(p, p.max_depth, static_cast<float>(run.nx) * run.cx,
                                  static_cast<float>(run.ny) * run.cy);
    if (t.leaf.active()) source.leaf_offsets = reinterpret_cast<const std::int32_t*>(p.leaf_offsets);
}

// The launch index's photon: in a scene with optical turbid media
// (`kTurbid`) event by event through them, by the entry
// "__raygen__forward_turbid", whose call chain then holds one run and one
// photon; else from surface to surface, by "__raygen__forward".
template <bool kTurbid>
TARN_HOST_DEVICE void trace_forward_photon() {
    const LaunchParams& p = device::launch_params();
    const std::int64_t index = launch_photon_index(p);
    if (index < 0) return;
    DeviceForwardRun run;
    transport::ForwardTallyBuffers<AtomicTallyBuffer> t;
    DevicePhotonSource source;
    set_up_forward_run(p, run, t, source);
    if constexpr (kTurbid) {
        TurbidForwardTally tally(run, t);
        trace_turbid_photon_in_frame(p, source, index, tally, run.tables);
    } else {
        ForwardTally tally(run, t);
        trace_launch_photon(p, source, index, tally);
    }
}

}  // namespace
}  // namespace tarn::optix::programs

TARN_OPTIX_PROGRAM(raygen, forward) { tarn::optix::programs::trace_forward_photon<false>(); }
TARN_OPTIX_PROGRAM(raygen, forward_turbid) { tarn::optix::programs::trace_forward_photon<true>(); }
