// Modules "forward_flux" and "forward_flux_constant": one launch index per
// photon of the batch, traced by the CPU's photon body (through the optical
// turbid media where the scene has them) from the CPU's stream of its
// absolute index; where its power arrives and leaves on the map added
// atomically to the launch's accumulators. The module files of both variants
// are the PTX of this source.
#include <cstdint>

#include "common/geometry/grid_cell_index.h"
#include "common/transport/flux_photon_tally.h"
#include "common/transport/forward_photon_tally.h"
#include "optix/programs/photon_launch_view.h"

namespace tarn::optix::programs {
namespace {

struct DeviceFluxRun {
    std::int32_t bands = 1, rr_depth = 0;
    bool turbid = false;
    std::int32_t terrain_instance_id = 0;
    std::int32_t primitives = 0;
    std::int32_t max_bounces = 0;
    ClosureSceneView closures;
    transport::TurbidSceneTables tables;
    std::int32_t nx = 1, ny = 1;
    float extent_x = 0.0f, extent_y = 0.0f;

    TARN_HOST_DEVICE std::int32_t cell_of(const float3& p) const noexcept {
        const int ix = grid::world_to_cell(p.x, extent_x, nx);
        const int iy = grid::world_to_cell(p.y, extent_y, ny);
        if (ix < 0 || iy < 0) return -1;
        return iy * nx + ix;
    }
};

using FluxTally = transport::FluxPhotonTally<DeviceFluxRun, AtomicTallyBuffer, DevicePhoton, transport::PhotonMediaView>;

// Out of line, so the raygen frame does not also hold the plain walk's
// locals below the turbid walk's call chain.
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE void trace_flux_plain_photon(const LaunchParams& p, const DevicePhotonSource& source,
                                                                   std::int64_t index, FluxTally& tally) {
    trace_launch_photon(p, source, index, tally);
}

TARN_HOST_DEVICE void trace_flux_photon() {
    const LaunchParams& p = device::launch_params();
    const SceneData& s = p.scene;
    const std::int64_t index = launch_photon_index(p);
    if (index < 0 || p.flux_nx < 1 || p.flux_ny < 1) return;

    DeviceFluxRun run;
    run.bands = s.band_count;
    run.rr_depth = p.roulette_depth;
    run.primitives = static_cast<std::int32_t>(s.primitive_count);
    run.max_bounces = p.flux_max_bounces;
    run.turbid = s.optical_turbid_medium_count > 0;
    run.closures = scene_closure_view(s);
    run.tables = scene_turbid_tables(s);
    run.nx = p.flux_nx;
    run.ny = p.flux_ny;
    // The map rebuilt from its cells, as the CPU run has it.
    run.extent_x = static_cast<float>(run.nx) * (p.flux_extent_x / static_cast<float>(run.nx));
    run.extent_y = static_cast<float>(run.ny) * (p.flux_extent_y / static_cast<float>(run.ny));

    const std::size_t map = static_cast<std::size_t>(run.nx) * run.ny * static_cast<std::size_t>(run.bands);
    transport::FluxTallyBuffers<AtomicTallyBuffer> t;
    t.downwelling = launch_tally(p.flux_down, map);
    t.upwelling = launch_tally(p.flux_up, map);
    t.downwelling_direct = launch_tally(p.flux_direct, map);
    t.downwelling_diffuse = launch_tally(p.flux_diffuse, map);
    if (!t.downwelling.active() || !t.upwelling.active()) return;

    const DevicePhotonSource source = launch_photon_source(p, p.max_depth, run.extent_x, run.extent_y);
    FluxTally tally(run, t);
    if (run.turbid)
        trace_launch_turbid_photon(p, source, index, tally, run.tables);
    else
        trace_flux_plain_photon(p, source, index, tally);
}

}  // namespace
}  // namespace tarn::optix::programs

TARN_OPTIX_PROGRAM(raygen, flux) { tarn::optix::programs::trace_flux_photon(); }
