#pragma once
// The backward sample as the device programs run it: the launch's scene
// record read as the CPU's backward context (closures, sources, sky, modes),
// a sample record whose band arrays are views into the per-path buffers and
// whose tallies go straight to the launch's image sums, and the scene view
// and queries the shared surface path runs over.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/geometry/constants.h"
#include "common/illumination/scene_settings.h"
#include "common/illumination/sky_radiance.h"
#include "common/requests/backward_request.h"
#include "common/sampling/periodic_shadow_walk.h"
#include "common/sampling/surface_departure.h"
#include "common/scene/table_entry.h"
#include "common/transport/backward_path_events.h"
#include "common/transport/backward_surface_path.h"
#include "optix/programs/backward_start_view.h"
#include "optix/programs/device_api.h"
#include "optix/programs/optix_ray_query.h"
#include "optix/programs/scene_views.h"
#include "optix/simulator/launch_params.h"

namespace tarn::optix::programs {

// One sample's record: throughput and radiance per band in the path's slots
// of the per-path buffers (the double spectrum buffer when the launch has
// one), event and order tallies added straight to the image sums.
struct DevicePathRecord {
    struct Throughput {
        float* values;
        TARN_HOST_DEVICE float& operator[](std::int32_t b) const { return values[b]; }
    };
    Throughput throughput;
    float* radiance_f = nullptr;
    double* radiance_d = nullptr;
    double* aovs = nullptr;    // 4 planes of `entries`, at this pixel's first band
    double* orders = nullptr;  // order planes of `entries`, at this pixel's first band
    std::int64_t entries = 0;  // pixel-bands of the image
    std::uint64_t closest_rays = 0;
    std::uint64_t shadow_rays = 0;

    TARN_HOST_DEVICE double radiance(std::int32_t b) const {
        return radiance_d != nullptr ? radiance_d[b] : static_cast<double>(radiance_f[b]);
    }
    TARN_HOST_DEVICE void accumulate(std::int32_t b, std::int32_t event_class, std::int32_t order,
                                     const requests::ProductRequest& request, double value) {
        if (radiance_d != nullptr)
            radiance_d[b] += value;
        else
            radiance_f[b] = static_cast<float>(static_cast<double>(radiance_f[b]) + value);
        if (request.event_aov) aovs[event_class * entries + b] += value;
        if (request.scattering_order) {
            const std::int32_t slot = order <= request.max_output_order ? order : request.max_output_order + 1;
            orders[slot * entries + b] += value;
        }
    }
};

// The launch's scene and run as the shared path events read them.
struct DeviceBackwardContext {
    ClosureSceneView closures;
    std::int32_t bands = 0;
    EmissionMode mode = EmissionMode::Optical;
    float3 sun{};
    std::int32_t rr_depth = 0;
    requests::ProductRequest request;
    // The path events read only the sensor's type: the whole record would
    // sit in every raygen frame for nothing.
    struct SensorKind {
        std::int32_t type = 0;
    } sensor;
    const float* temperatures = nullptr;
    const float* emissivities = nullptr;
    std::int32_t temperature_count = 0;  // the primitives each was published for
    std::int32_t emissivity_count = 0;
    const float* solar = nullptr;
    const float* table = nullptr;
    std::size_t table_size = 0;
    SkySelection sky;
    RepetitionSettings repetition;
    float scene_min_z = 0.0f, scene_max_z = 0.0f;  // the heights the scene spans
    WalkStop walk_stop;
    OptixRayQuery query;

    // The ray query of the surface context, whatever a derived context names `query`.
    TARN_HOST_DEVICE static const OptixRayQuery& query_of(const DeviceBackwardContext& c) { return c.query; }
    TARN_HOST_DEVICE float wavelength(std::int32_t band) const {
        return band_wavelength_or(closures, band, 0.0f);
    }
    TARN_HOST_DEVICE float solar_irradiance(std::int32_t band) const { return solar != nullptr ? solar[band] : 0.0f; }
    TARN_HOST_DEVICE float sky_radiance(const float3& d, std::int32_t band) const {
        return illumination::sky_radiance(table, table_size, sky.directional_offset, sky.hosek_wilkie_offset,
                                          sky.sun_direction, sky.uniform_offset, d, band);
    }
    // The sun's way from `origin` through the scene and its periodic copies.
    TARN_HOST_DEVICE bool sun_blocked(const float3& origin, DevicePathRecord& rec) const {
        ++rec.shadow_rays;
        const auto blocked = [&](const float3& from, float tmin, float tfar) {
            return query.blocked(from, sun, tmin, tfar);
        };
        return periodic_shadow_walk(repetition, scene_min_z, scene_max_z, sun, origin, blocked, walk_stop);
    }
};

TARN_HOST_DEVICE inline DeviceBackwardContext device_backward_context(const LaunchParams& p) {
    const SceneData& s = p.scene;
    DeviceBackwardContext c;
    c.closures = scene_closure_view(s);
    c.bands = s.band_count;
    c.mode = static_cast<EmissionMode>(s.observation_mode);
    c.rr_depth = p.roulette_depth;
    c.request.standard_error = p.pixel_sum != 0;
    c.request.event_aov = p.event_aovs != 0;
    c.request.scattering_order = p.order_accumulators != 0;
    c.request.max_output_order = p.max_output_order;
    c.sensor.type = s.sensor.type;
    c.temperatures = scene_table<float>(s.primitive_temperatures);
    c.temperature_count = static_cast<std::int32_t>(s.primitive_temperature_count);
    c.emissivities = scene_table<float>(s.primitive_emissivities);
    c.emissivity_count = static_cast<std::int32_t>(s.primitive_emissivity_count);
    c.table = scene_table<float>(s.spectral_params);
    c.table_size = s.spectral_param_count > 0 ? static_cast<std::size_t>(s.spectral_param_count) : 0;
    // The emitter's direction as set, and its irradiance per band (none
    // without an emitter, as on the CPU).
    if (s.emitter != 0 && s.emitter_count > 0) {
        const EmitterData* e = scene_table<EmitterData>(s.emitter);
        c.sun = {e->direction[0], e->direction[1], e->direction[2]};
        if (table_has_block(e->spectral_offset, c.bands, static_cast<std::int64_t>(c.table_size)))
            c.solar = c.table + e->spectral_offset;
    }
    c.sky.uniform_offset = s.sky_spectral_offset;
    c.sky.directional_offset = s.directional_sky_spectral_offset;
    c.sky.hosek_wilkie_offset = s.analytic_sky_spectral_offset;
    c.sky.sun_direction = {s.sun_direction[0], s.sun_direction[1], s.sun_direction[2]};
    c.repetition.num_repetitions = s.repetitions;
    c.repetition.scene_x_size = s.scene_size_x;
    c.repetition.scene_y_size = s.scene_size_y;
    c.scene_min_z = s.scene_min[2];
    c.scene_max_z = s.scene_max[2];
    c.walk_stop = launch_walk_stop(p);
    c.query.traversable = s.traversable;
    return c;
}

// The shared surface path's view of a device sample.
struct DeviceSurfaceView {
    using SunLight = transport::SurfaceSunLight;
    const DeviceBackwardContext& c;
    std::int32_t max_depth_;
    float scene_min_z_, scene_max_z_;

    TARN_HOST_DEVICE std::int32_t max_depth() const { return max_depth_; }
    TARN_HOST_DEVICE std::int32_t periodic_crossings() const { return c.repetition.num_repetitions; }
    TARN_HOST_DEVICE float tile_width() const { return c.repetition.scene_x_size; }
    TARN_HOST_DEVICE float tile_height() const { return c.repetition.scene_y_size; }
    TARN_HOST_DEVICE float scene_min_z() const { return scene_min_z_; }
    TARN_HOST_DEVICE float scene_max_z() const { return scene_max_z_; }
    TARN_HOST_DEVICE const WalkStop& walk_stop() const { return c.walk_stop; }
    TARN_HOST_DEVICE bool optical() const { return c.mode == EmissionMode::Optical; }
    TARN_HOST_DEVICE void begin(const transport::BackwardSampleStart&, DevicePathRecord&) const {}
    TARN_HOST_DEVICE void set_first_hit_footprint(const transport::BackwardSampleStart&, backend::RayHit&) const {}
    TARN_HOST_DEVICE transport::SurfaceVertex vertex(const backend::RayHit& hit, const float3& d) const {
        return transport::make_surface_vertex(c, hit, d);
    }
    TARN_HOST_DEVICE void add_emission(const backend::RayHit& hit, const transport::SurfaceVertex& v,
                                       std::int32_t order, DevicePathRecord& rec) const {
        transport::add_surface_emission(c, hit, v, order, rec);
    }
    TARN_HOST_DEVICE bool sun_light(const backend::RayHit& hit, const transport::SurfaceVertex& v,
                                    SunLight& sun) const {
        return transport::surface_sun_light(c, hit, v, sun);
    }
    template <class Traced>
    TARN_HOST_DEVICE SunLight sun_from_primary(const Traced& traced, const transport::SurfaceVertex& v) const {
        return {traced.cos_sun, v.frame.to_local(c.sun), traced.hit};
    }
    TARN_HOST_DEVICE void add_sun(const transport::SurfaceVertex& v, const SunLight& sun, std::int32_t order,
                                  DevicePathRecord& rec) const {
        transport::add_surface_sun(
            c, v, sun, order, [](std::int32_t) { return 1.0; }, rec);
    }
    TARN_HOST_DEVICE bool scatter(const backend::RayHit& hit, const transport::SurfaceVertex& v, std::int32_t depth,
                                  RNG& rng, DevicePathRecord& rec, transport::BackwardRay& ray) const {
        return transport::scatter_backward_at_surface(c, hit, v, depth, rng, rec, ray);
    }
    TARN_HOST_DEVICE void add_environment(const float3& d, bool primary, std::int32_t order,
                                          DevicePathRecord& rec) const {
        transport::add_backward_environment(c, d, primary, order, rec);
    }
    TARN_HOST_DEVICE void finish(const transport::BackwardSampleStart&, DevicePathRecord&) const {}
};

// The surface path's queries over optixTrace.
struct DeviceSurfaceQueries {
    TARN_HOST_DEVICE backend::RayHit closest(const DeviceSurfaceView& v, const float3& o, const float3& d,
                                             float t_min) const {
        return v.c.query.closest(o, d, t_min, kRayTMax);
    }
    // From the hit point, skipping the triangle it leaves (surface_departure.h).
    TARN_HOST_DEVICE bool sun_blocked(const DeviceSurfaceView& v, const transport::SurfaceSunLight& sun,
                                      DevicePathRecord& rec) const {
        ++rec.shadow_rays;
        const SurfaceDeparture from = surface_departure(*sun.hit);
        return periodic_shadow_walk(v.c.repetition, v.c.scene_min_z, v.c.scene_max_z, v.c.sun, from.position,
                                    DepartingShadow<OptixRayQuery>{v.c.query, from, v.c.sun}, v.c.walk_stop);
    }
    TARN_HOST_DEVICE bool sun_blocked_beyond(const DeviceSurfaceView& v, const transport::SurfaceSunLight& sun,
                                             DevicePathRecord& rec) const {
        const SurfaceDeparture from = surface_departure(*sun.hit);
        const DepartingShadow<OptixRayQuery> shadow{v.c.query, from, v.c.sun};
        const auto blocked = [&](const float3& o, float tmin, float tfar, float travelled) {
            ++rec.shadow_rays;
            return shadow(o, tmin, tfar, travelled);
        };
        return periodic_shadow_walk_beyond(v.c.repetition, v.c.scene_min_z, v.c.scene_max_z, v.c.sun, from.position,
                                           blocked, v.c.walk_stop);
    }
};

// The pass's samples of the launch index's pixel, each begun with the
// CPU's stream and ray and traced by `trace(start, record)`, which returns
// the sample's fault word. A sample without fault adds its radiance to the
// film as its share of the mean and to the requested sums; a fault goes to
// the status word and the sample adds nothing, as on the CPU.
template <class Trace>
TARN_HOST_DEVICE void trace_launch_pixel(const LaunchParams& p, const DeviceBackwardContext& c, const Trace& trace) {
    const SceneData& s = p.scene;
    const unsigned x = device::launch_index_x(), row = device::launch_index_y();
    const std::int32_t y = p.first_row + static_cast<std::int32_t>(row);
    const std::int32_t width = s.sensor.width, bands = c.bands;
    if (bands <= 0 || p.samples_per_pixel <= 0) return;
    const std::int64_t path = static_cast<std::int64_t>(row) * width + x;
    const std::int64_t pixel = static_cast<std::int64_t>(y) * width + x;
    const std::int64_t first = pixel * bands;

    DevicePathRecord rec;
    const bool dynamic = p.dynamic_throughput != 0;
    rec.throughput.values = reinterpret_cast<float*>(dynamic ? p.dynamic_throughput : p.throughput) + path * bands;
    if (dynamic && p.dynamic_radiance != 0)
        rec.radiance_d = reinterpret_cast<double*>(p.dynamic_radiance) + path * bands;
    else
        rec.radiance_f = reinterpret_cast<float*>(p.radiance) + path * bands;
    rec.entries = static_cast<std::int64_t>(width) * s.sensor.height * bands;
    if (c.request.event_aov) rec.aovs = reinterpret_cast<double*>(p.event_aovs) + first;
    if (c.request.scattering_order) rec.orders = reinterpret_cast<double*>(p.order_accumulators) + first;

    float* film = reinterpret_cast<float*>(p.film) + first;
    double* sum = c.request.standard_error ? reinterpret_cast<double*>(p.pixel_sum) + first : nullptr;
    double* sum_squares = c.request.standard_error ? reinterpret_cast<double*>(p.pixel_sum_squares) + first : nullptr;
    const double share = 1.0 / static_cast<double>(p.samples_per_pixel);
    const LaunchStartView start_view{s, DeviceBackwardContext::query_of(c)};

    for (std::int32_t k = 0; k < p.pass_samples; ++k) {
        transport::BackwardSampleStart start;
        if (!transport::begin_backward_path(start_view, static_cast<std::int32_t>(x), y, width, p.sample_offset + k,
                                            start))
            continue;
        for (std::int32_t b = 0; b < bands; ++b) {
            rec.throughput[b] = start.weight;
            if (rec.radiance_d != nullptr)
                rec.radiance_d[b] = 0.0;
            else
                rec.radiance_f[b] = 0.0f;
        }
        const std::uint32_t fault = trace(start, rec);
        if (fault != 0) {
            if (p.has_transport_status != 0)
                device::atomic_or(reinterpret_cast<unsigned*>(p.transport_status), static_cast<unsigned>(fault));
            continue;
        }
        for (std::int32_t b = 0; b < bands; ++b) {
            const double r = rec.radiance(b);
            film[b] = static_cast<float>(static_cast<double>(film[b]) + r * share);
            if (sum != nullptr) {
                sum[b] += r;
                sum_squares[b] += r * r;
            }
        }
    }
}

}  // namespace tarn::optix::programs
