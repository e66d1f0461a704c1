// Module "time_resolved_active*": one launch index per (beam sample, pulse).
// Waveform mode: the sample's surface echo, and in scenes with optical
// turbid media the volume echoes of the media it crosses, added to its
// pulse's raw waveform by the CPU's rules (atomically: the samples of a
// pulse meet in its bins). Direct mode: the central ray's return appended as
// a record (x, y, z, intensity, pulse index, range). The module files of both
// variants are the PTX of this source.
#include <cstdint>

#include "common/lidar/lidar_medium_walk.h"
#include "common/lidar/lidar_pulse_sampling.h"
#include "common/scene/table_entry.h"
#include "common/transport/media_probe.h"
#include "common/transport/turbid_walk.h"
#include "optix/device/device_atomics.h"
#include "optix/programs/device_api.h"
#include "optix/programs/launch_batch_index.h"
#include "optix/programs/optix_ray_query.h"
#include "optix/programs/scene_views.h"
#include "optix/programs/transport_ray_query.h"

namespace tarn::optix::programs {
namespace {

// The medium walk's view of the scene record (lidar_medium_walk.h).
struct DeviceMediumScene {
    OptixRayQuery rays;
    transport::TurbidSceneTables tables;
    const ClosureSceneView& closures;

    TARN_HOST_DEVICE backend::RayHit closest(const float3& o, const float3& d, float t_min) const {
        return rays.closest(o, d, t_min, kRayTMax);
    }
    TARN_HOST_DEVICE backend::RayHit closest_from_boundary(const float3& o, const float3& d) const {
        const DeviceTransportQuery query{rays, &tables};
        return transport::trace_from_start(
            query, [this](std::int32_t material) { return medium_of(material); }, o, d, transport::crossing_start(),
            tables.look_back_floor(), true);
    }
    TARN_HOST_DEVICE float look_back_floor() const { return tables.look_back_floor(); }
    TARN_HOST_DEVICE std::int32_t medium_of(std::int32_t material) const { return tables.medium_of_material(material); }
    TARN_HOST_DEVICE const OpticalTurbidMediumData* medium(std::int32_t m) const { return tables.medium(m); }
    TARN_HOST_DEVICE float leaf_reflectance_sum(std::int32_t m, std::int32_t band) const {
        return lidar::lidar_leaf_reflectance_sum(closures, tables.media[m].material_id, band);
    }
};

TARN_HOST_DEVICE void trace_launch_sample() {
    const LaunchParams& p = device::launch_params();
    const SceneData& s = p.scene;
    const unsigned sample = grid_index_x(p), pulse = grid_index_y(p);
    if (!table_has_entry(pulse, p.pulse_count)) return;
    const OptixRayQuery rays{s.traversable};
    const auto closest = [&rays](const float3& o, const float3& d) { return rays.closest(o, d, kRayTMin, kRayTMax); };
    const ClosureSceneView closures = scene_closure_view(s);
    lidar::LidarPulseSettings settings;
    settings.grid = {p.min_range, p.max_range, p.range_resolution, p.range_bins, p.wavelength_count};
    settings.pulse_energy = p.pulse_energy;
    settings.sensor_area = p.sensor_area;
    settings.tan_half_angle = std::tan(p.beam_half_angle);
    const float* o = reinterpret_cast<const float*>(p.pulse_origins) + 3 * static_cast<std::int64_t>(pulse);
    const float* d = reinterpret_cast<const float*>(p.pulse_directions) + 3 * static_cast<std::int64_t>(pulse);
    const float3 origin{o[0], o[1], o[2]}, direction{d[0], d[1], d[2]};

    if (p.direct_mode != 0) {
        lidar::LidarDirectReturn r;
        if (sample != 0 || !lidar::lidar_direct_return(closest, closures, settings, origin, direction, r)) return;
        const std::uint32_t slot = cuda::atomic_add(reinterpret_cast<std::uint32_t*>(p.point_counter), 1u);
        if (!table_has_entry(slot, p.direct_pulse_count)) return;
        float* record = reinterpret_cast<float*>(p.point_records) + 6 * static_cast<std::int64_t>(slot);
        record[0] = r.position.x;
        record[1] = r.position.y;
        record[2] = r.position.z;
        record[3] = r.intensity;
        record[4] = static_cast<float>(pulse);
        record[5] = r.range;
        return;
    }
    if (!table_has_entry(sample, p.beam_sample_count)) return;
    const float* offsets = reinterpret_cast<const float*>(p.beam_offsets) + 2 * static_cast<std::int64_t>(sample);
    const float weight = reinterpret_cast<const float*>(p.beam_weights)[sample];
    float* waveform = reinterpret_cast<float*>(p.raw_waveform) +
                      static_cast<std::int64_t>(pulse) * p.range_bins * p.wavelength_count;
    const auto add = [](float* slot, float value) { cuda::atomic_add(slot, value); };
    if (s.optical_turbid_medium_count == 0) {
        lidar::add_lidar_surface_sample(closest, closures, settings, origin, direction, offsets[0], offsets[1], weight,
                                        waveform, add);
        return;
    }
    const DeviceMediumScene scene{rays, scene_turbid_tables(s), closures};
    const float3 beam = lidar::lidar_beam_sample_direction(direction, offsets[0], offsets[1], settings.tan_half_angle);
    transport::ActiveTurbidMedia active;
    // Media that cannot be found around the origin refuse the call, as on the CPU.
    const std::uint32_t fault = transport::probe_media_containing(
        scene.tables, origin, 0.0f,
        [&](float t_min) { return rays.closest_boundary(origin, beam, t_min, kRayTMax); }, active);
    if (fault != 0) {
        if (p.has_transport_status != 0) cuda::atomic_or(reinterpret_cast<std::uint32_t*>(p.transport_status), fault);
        return;
    }
    lidar::walk_lidar_medium_sample(scene, closures, settings, active, origin, beam, weight, waveform, waveform, add);
}

}  // namespace
}  // namespace tarn::optix::programs

TARN_OPTIX_PROGRAM(raygen, lidar) { tarn::optix::programs::trace_launch_sample(); }
