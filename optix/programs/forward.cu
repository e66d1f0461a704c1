// Modules "forward_optical" and "forward_optical_constant" of scenes
// without optical turbid media: one launch index per photon of the batch,
// traced by the CPU's photon body from the CPU's stream of its absolute
// index; its absorption, BRF reflections and escape added atomically to the
// launch's accumulators. The module files of both variants are the PTX of
// this source.
#include <cstdint>

#include "common/transport/forward_grid_cell.h"
#include "common/transport/forward_photon_tally.h"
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
    RepetitionSettings repetition;
};

// The way out toward a BRF direction of a surface scene: an occlusion test
// through the scene and its periodic copies, as the CPU's.
class DeviceBrf {
public:
    TARN_HOST_DEVICE DeviceBrf(const DeviceForwardRun& run, const transport::PhotonMediaView*, const float3& origin,
                               const float3& d)
        : blocked_(periodic_shadow_walk(run.repetition, d, origin, [&](const float3& from, float tfar) {
              return run.rays.blocked(from, d, kRayTMin, tfar);
          })) {}
    TARN_HOST_DEVICE bool blocked() const noexcept { return blocked_; }
    TARN_HOST_DEVICE std::uint32_t fault() const noexcept { return 0; }
    TARN_HOST_DEVICE float transmittance(std::int32_t) const noexcept { return blocked_ ? 0.0f : 1.0f; }

private:
    bool blocked_;
};

using ForwardTally = transport::ForwardPhotonTally<DeviceForwardRun, AtomicTallyBuffer, DevicePhoton, DeviceBrf>;

TARN_HOST_DEVICE void trace_forward_photon() {
    const LaunchParams& p = device::launch_params();
    const SceneData& s = p.scene;
    // The driver refuses scenes with optical turbid media.
    const std::int64_t index = s.optical_turbid_medium_count == 0 ? launch_photon_index(p) : -1;
    if (index < 0) return;

    DeviceForwardRun run;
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
    run.tables = scene_turbid_tables(s);
    run.rays.traversable = s.traversable;
    run.repetition.num_repetitions = s.repetitions;
    run.repetition.scene_x_size = s.scene_size_x;
    run.repetition.scene_y_size = s.scene_size_y;

    const auto bands = static_cast<std::size_t>(run.bands);
    const std::size_t cells = static_cast<std::size_t>(run.nx) * run.ny * run.layers * bands;
    transport::ForwardTallyBuffers<AtomicTallyBuffer> t;
    t.grid = launch_tally(p.fpar, cells);
    t.grid_direct = launch_tally(p.fpar_direct, cells);
    t.grid_diffuse = launch_tally(p.fpar_diffuse, cells);
    t.escaped = launch_tally(p.escape, bands);
    t.brf = launch_tally(p.brf_accumulators, static_cast<std::size_t>(run.num_brf_dirs) * bands);
    t.albedo = launch_tally(p.albedo, bands);
    t.terrain = launch_tally(p.terrain_accumulator, bands);
    if (p.per_leaf != 0) t.leaf = launch_tally(p.leaf_accumulators, static_cast<std::size_t>(p.leaf_count) * bands);

    DevicePhotonSource source = launch_photon_source(p, p.max_depth, static_cast<float>(run.nx) * run.cx,
                                                     static_cast<float>(run.ny) * run.cy);
    if (t.leaf.active()) source.leaf_offsets = reinterpret_cast<const std::int32_t*>(p.leaf_offsets);
    ForwardTally tally(run, t);
    trace_launch_photon(p, source, index, tally);
}

}  // namespace
}  // namespace tarn::optix::programs

TARN_OPTIX_PROGRAM(raygen, forward) { tarn::optix::programs::trace_forward_photon(); }
