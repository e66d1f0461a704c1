#pragma once
// What the forward and flux programs share: tally buffers that add
// atomically to the launch's accumulators, the photon source over the scene
// record, the way out toward a BRF direction, and the launch index's photon.
// The photon's path and tallies are the CPU's bodies (common/transport).

#include <cstddef>
#include <cstdint>

#include "common/geometry/ray.h"
#include "common/illumination/scene_settings.h"
#include "common/sampling/periodic_shadow_walk.h"
#include "common/sampling/pcg32.h"
#include "common/transport/fixed_band_photon.h"
#include "common/transport/forward_photon_source.h"
#include "common/transport/photon_trace.h"
#include "common/transport/turbid_walk.h"
#include "optix/device/device_atomics.h"
#include "optix/programs/device_api.h"
#include "optix/programs/optix_ray_query.h"
#include "optix/programs/scene_views.h"
#include "optix/programs/turbid_launch_view.h"

namespace tarn::optix::programs {

using DevicePhoton = transport::FixedBandPhoton<transport::kDevicePhotonBands>;

// A launch accumulator of `size` doubles (null or 0: a tally the run does
// not keep); photons of every launch index meet in it, so adds are atomic.
struct AtomicTallyBuffer {
    double* data = nullptr;
    std::size_t size = 0;

    TARN_HOST_DEVICE bool active() const noexcept { return data != nullptr && size > 0; }
    TARN_HOST_DEVICE void add(std::int64_t index, double value) const noexcept {
        cuda::atomic_add(data + index, value);
    }
};

TARN_HOST_DEVICE inline AtomicTallyBuffer launch_tally(DevicePointer address, std::size_t size) {
    return {reinterpret_cast<double*>(address), address != 0 ? size : 0};
}

// The photon source's view of the scene record: its emitter, sky, tile,
// measurement height and bounds, as the CPU scene's adapter builds it.
TARN_HOST_DEVICE inline transport::ForwardSourceView scene_forward_source_view(const SceneData& s) {
    transport::ForwardSourceView v;
    if (s.emitter != 0 && s.emitter_count > 0) {
        const EmitterData* e = scene_table<EmitterData>(s.emitter);
        v.sun_direction = {e->direction[0], e->direction[1], e->direction[2]};
        v.sun_offset = e->spectral_offset;
    }
    v.sky_uniform_offset = s.sky_spectral_offset;
    v.sky_directional_offset = s.directional_sky_spectral_offset;
    v.sky_hosek_wilkie_offset = s.analytic_sky_spectral_offset;
    v.sky_sun_direction = {s.sun_direction[0], s.sun_direction[1], s.sun_direction[2]};
    v.table = scene_table<float>(s.spectral_params);
    v.table_size = s.spectral_param_count > 0 ? static_cast<std::size_t>(s.spectral_param_count) : 0;
    v.repetitions = s.repetitions;
    v.tile_x = s.scene_size_x;
    v.tile_y = s.scene_size_y;
    v.measurement_height = s.measurement_plane_height;
    v.min_x = s.scene_min[0];
    v.min_y = s.scene_min[1];
    v.min_z = s.scene_min[2];
    v.max_x = s.scene_max[0];
    v.max_y = s.scene_max[1];
    v.max_z = s.scene_max[2];
    return v;
}

// The photons' source and rays (photon_trace.h). `extent_x` and `extent_y`
// are the start rectangle rebuilt from the cells, as the CPU run has it. The
// source's view of the scene record is built where a photon is emitted, so
// the walk's frames do not hold it.
struct DevicePhotonSource {
    const SceneData* record = nullptr;
    OptixRayQuery rays;
    std::int32_t bands = 1, depth = 0;
    float extent_x = 0.0f, extent_y = 0.0f;
    float tile_x = 0.0f, tile_y = 0.0f;
    double area_per_photon = 0.0;
    float prob_sun = 1.0f;
    // The forward driver's per-instance first leaf (one value per instance of
    // the traversable, and the total): a hit's leaf index whether or not the
    // scene carries its primitive tables.
    const std::int32_t* leaf_offsets = nullptr;
    WalkStop stop;

    TARN_HOST_DEVICE bool emit(std::int64_t photon_index, RNG& rng, DevicePhoton& photon) const {
        return transport::sample_forward_photon_source(scene_forward_source_view(*record), photon_index, bands, rng,
                                                       photon, extent_x, extent_y, area_per_photon, prob_sun);
    }
    TARN_HOST_DEVICE backend::RayHit closest(const float3& origin, const float3& direction, float t_min) const {
        backend::RayHit hit = rays.closest(origin, direction, t_min, kRayTMax);
        set_leaf_index(hit, leaf_offsets);
        return hit;
    }
    TARN_HOST_DEVICE std::int32_t max_depth() const noexcept { return depth; }
    TARN_HOST_DEVICE float tile_width() const noexcept { return tile_x; }
    TARN_HOST_DEVICE float tile_height() const noexcept { return tile_y; }
    TARN_HOST_DEVICE float scene_min_z() const noexcept { return record->scene_min[2]; }
    TARN_HOST_DEVICE float scene_max_z() const noexcept { return record->scene_max[2]; }
    TARN_HOST_DEVICE const WalkStop& walk_stop() const noexcept { return stop; }
};

// The launch's source. The driver's photon area spans the start rectangle;
// a bounded scene's photons carry its footprint's share instead, as on the CPU.
TARN_HOST_DEVICE inline DevicePhotonSource launch_photon_source(const LaunchParams& p, std::int32_t depth,
                                                                float extent_x, float extent_y) {
    DevicePhotonSource source;
    source.record = &p.scene;
    source.rays.traversable = p.scene.traversable;
    source.bands = p.scene.band_count;
    source.depth = depth;
    source.extent_x = extent_x;
    source.extent_y = extent_y;
    const transport::ForwardSourceView scene = scene_forward_source_view(p.scene);
    source.tile_x = scene.tile_x;
    source.tile_y = scene.tile_y;
    const double start_area = static_cast<double>(extent_x) * static_cast<double>(extent_y);
    source.area_per_photon = scene.periodic() || !(start_area > 0.0)
                                 ? p.photon_area
                                 : p.photon_area * transport::forward_source_area(scene, extent_x, extent_y) / start_area;
    source.prob_sun = p.sun_probability;
    source.stop = launch_walk_stop(p);
    return source;
}

// The absolute index of the launch index's photon; -1 past the batch, and
// in scenes the driver refuses (more bands than a photon carries).
TARN_HOST_DEVICE inline std::int64_t launch_photon_index(const LaunchParams& p) {
    const SceneData& s = p.scene;
    if (s.band_count < 1 || s.band_count > transport::kDevicePhotonBands) return -1;
    const std::int64_t slot = static_cast<std::int64_t>(device::launch_index_y()) * device::launch_width() +
                              device::launch_index_x();
    if (slot >= p.batch_photons) return -1;
    return photon_batch_offset(p) + slot;
}

// Reports the fault of a photon that could not be followed in the launch's
// status word.
TARN_HOST_DEVICE inline void report_photon_fault(const LaunchParams& p, std::uint32_t fault) {
    if (fault != 0 && p.has_transport_status != 0)
        cuda::atomic_or(reinterpret_cast<std::uint32_t*>(p.transport_status), fault);
}

// Traces photon `index` from `source` into `tally` (photon_trace.h), from
// surface to surface.
template <class Tally>
TARN_HOST_DEVICE void trace_launch_photon(const LaunchParams& p, const DevicePhotonSource& source, std::int64_t index,
                                          Tally& tally) {
    DevicePhoton photon;
    RNG rng;
    report_photon_fault(
        p, transport::trace_surface_photon<backend::RayHit>(source, index, source.bands, photon, rng, tally));
}

// The same through the optical turbid media of `tables`, event by event,
// in the caller's frame: for a caller out of line that holds nothing else.
template <class Tally>
TARN_HOST_DEVICE TARN_DEVICE_INLINE void trace_turbid_photon_in_frame(const LaunchParams& p,
                                                                      const DevicePhotonSource& source,
                                                                      std::int64_t index, Tally& tally,
                                                                      const transport::TurbidSceneTables& tables) {
    DevicePhoton photon;
    RNG rng;
    const DeviceTransportQuery query{source.rays, &tables, source.leaf_offsets, source.stop};
    transport::TurbidWalk<DeviceTransportQuery> walk(query, tables, transport::kEventWalk, {}, {});
    report_photon_fault(p, transport::trace_turbid_photon(source, index, source.bands, photon, walk, rng, tally));
}

// The same out of line, so that the entry's own frame holds one photon.
template <class Tally>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE void trace_launch_turbid_photon(const LaunchParams& p,
                                                                      const DevicePhotonSource& source,
                                                                      std::int64_t index, Tally& tally,
                                                                      const transport::TurbidSceneTables& tables) {
    trace_turbid_photon_in_frame(p, source, index, tally, tables);
}

}  // namespace tarn::optix::programs
