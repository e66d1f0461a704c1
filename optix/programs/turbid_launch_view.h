#pragma once
// The backward sample of scenes with optical turbid media as the device
// programs run it: the turbid walk's ray query over optixTrace (the CPU's
// boundary filter as "__anyhit__medium_boundary", the media around a point
// by closest-hit probing), the scene record's turbid tables and per-instance
// state, on top of the surface programs' context.

#include <cstdint>

#include "common/geometry/constants.h"
#include "common/media/optical_turbid_medium_data.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/backward_sample_start.h"
#include "common/transport/instance_leaf_emission.h"
#include "common/transport/media_probe.h"
#include "common/transport/turbid_scene_tables.h"
#include "optix/programs/backward_launch_view.h"

namespace tarn::optix::programs {

// The turbid walk's query: closest hits, past the boundaries at the start
// when asked, and the media containing a point.
struct DeviceTransportQuery {
    OptixRayQuery rays;
    const transport::TurbidSceneTables* tables = nullptr;

    TARN_HOST_DEVICE backend::RayHit trace(const float3& origin, const float3& direction, float t_min,
                                           bool skip) const {
        // A skipping ray starts kRayTMin back, as the CPU's does.
        const float e = skip ? kRayTMin : 0.0f;
        const float3 moved = origin - e * direction;
        backend::RayHit hit = skip ? rays.closest_past_boundaries(moved, direction, t_min, kRayTMax)
                                   : rays.closest(moved, direction, t_min, kRayTMax);
        if (!hit.hit) {
            hit.t = kRayTMax;
            return hit;
        }
        hit.t = fmaxf(hit.t - e, 0.0f);
        return hit;
    }
    TARN_HOST_DEVICE uint32_t media_containing(const float3& origin, const float3& direction, float,
                                               transport::ActiveTurbidMedia& out) const {
        out = transport::ActiveTurbidMedia{};
        return transport::probe_media_containing(
            *tables, origin, direction,
            [&](const float3& point) { return rays.closest(point, direction, kRayTMin, kRayTMax); }, out);
    }
};

// The per-instance turbid thermal state of the scene record.
struct DeviceInstanceThermal {
    const float* temperature_sunlit = nullptr;
    const float* temperature_shaded = nullptr;
    const float* sunlit_fraction = nullptr;
    const float* emissivity = nullptr;
};

// The launch as the shared turbid sample reads it. Built in place (the walk's
// query points at the tables beside it) and never copied.
struct DeviceTurbidContext : DeviceBackwardContext {
    using Query = DeviceTransportQuery;
    DeviceTransportQuery query;  // the walk's; the surface context's own answers the sun queries
    transport::TurbidSceneTables tables;
    const OpticalTurbidMediumData* media = nullptr;
    std::int32_t media_count = 0;
    bool has_homogeneous = false;
    std::int32_t max_depth = 0;
    DeviceInstanceThermal thermal;
    const DeviceInstanceThermal* instance_thermal = nullptr;
    std::int32_t instance_count = 0;
    const float* instance_sif = nullptr;
    std::size_t instance_sif_size = 0;
    transport::InstanceSifGrids instance_sif_grids;  // unusable: the record holds no grid sizes

    DeviceTurbidContext() = default;
    DeviceTurbidContext(const DeviceTurbidContext&) = delete;
    DeviceTurbidContext& operator=(const DeviceTurbidContext&) = delete;

    // Resident spectral source fields are not served by these programs.
    static constexpr bool kServesSpectralSources = false;
    // No neighbour rays on the device.
    TARN_HOST_DEVICE void first_hit_footprint(const transport::BackwardDifferentials&, backend::RayHit&) const {}
};

TARN_HOST_DEVICE inline void init_device_turbid_context(DeviceTurbidContext& c, const LaunchParams& p) {
    static_cast<DeviceBackwardContext&>(c) = device_backward_context(p);
    const SceneData& s = p.scene;
    c.tables = scene_turbid_tables(s);
    const transport::TurbidSceneTables& t = c.tables;
    c.query.rays = DeviceBackwardContext::query_of(c);
    c.query.tables = &c.tables;
    c.media = t.media;
    c.media_count = t.media_count;
    c.has_homogeneous = t.has_homogeneous;
    c.max_depth = p.max_depth;
    c.instance_count = static_cast<std::int32_t>(s.instance_count);
    if (s.instance_sunlit_temperatures != 0 && s.instance_shaded_temperatures != 0 &&
        s.instance_sunlit_fractions != 0 && s.instance_emissivities != 0) {
        c.thermal = {scene_table<float>(s.instance_sunlit_temperatures),
                     scene_table<float>(s.instance_shaded_temperatures),
                     scene_table<float>(s.instance_sunlit_fractions), scene_table<float>(s.instance_emissivities)};
        c.instance_thermal = &c.thermal;
    }
    c.instance_sif = scene_table<float>(s.instance_sif_spectra);
    c.instance_sif_size = c.instance_sif != nullptr
                              ? static_cast<std::size_t>(s.sif_band_count) * static_cast<std::size_t>(c.instance_count)
                              : 0;
}

}  // namespace tarn::optix::programs
