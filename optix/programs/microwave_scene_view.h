#pragma once
// The microwave programs' view of their launch record: surfaces through the
// microwave hit and miss programs (whose record travels in the two payload
// words), the materials' device records read as the ray model asks, and one
// pixel's samples. Materials: a scene material goes through the material
// map (none: the same index) to a microwave record; type 1 soil, 2
// vegetation (extinction 1/m, single-scattering albedo, temperature K), 3
// trunk (radius, length, water content, temperature, axis); anything else
// ends a path with nothing. The launch record has no trunk-ground tables, so
// an active trunk hit adds no double bounce here.

#include <cstdint>
#include <cstring>

#include "common/geometry/vector_math.h"
#include "common/microwave/microwave_ray_model.h"
#include "common/microwave/soil_response.h"
#include "common/microwave/trunk_emission.h"
#include "common/sampling/periodic_ray_entry.h"
#include "common/scene/table_entry.h"
#include "common/sensors/acquisition_geometry.h"
#include "optix/programs/device_api.h"
#include "optix/simulator/microwave_params.h"

namespace tarn::optix::programs {

// What "__closesthit__mw_radiance" and "__miss__mw_radiance" fill.
struct MicrowaveTraceRecord {
    microwave::MicrowaveHit hit;
    int32_t material = -1;    // the scene material hit
    float background = 0.0f;  // the miss record's temperature beyond the atmosphere
};

// Record offset, stride and miss index of the microwave pipelines.
constexpr unsigned kMicrowaveRay = 0, kMicrowaveRayTypes = 2;

TARN_HOST_DEVICE inline void trace_microwave(std::uint64_t traversable, const float3& o, const float3& d, float tmin,
                                             float tmax, MicrowaveTraceRecord& record) {
    unsigned p0 = 0, p1 = 0;
    device::pack_pointer(&record, p0, p1);
    device::trace(traversable, o, d, tmin, tmax, device::kRayFlagDisableAnyHit, kMicrowaveRay, kMicrowaveRayTypes,
                  kMicrowaveRay, p0, p1);
}

// The four bytes of a material record at `offset` (the soil's last values
// share their bytes with the table pointers of the other types).
template <class T>
TARN_HOST_DEVICE T record_word(const MwMaterialRecord& r, int offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&r) + offset, sizeof(T));
    return v;
}

TARN_HOST_DEVICE inline microwave::SoilParameters soil_parameters(const MwMaterialRecord& r) {
    microwave::SoilParameters s;
    s.sand_fraction = r.values[0];
    s.clay_fraction = r.values[1];
    s.volumetric_moisture = r.values[2];
    s.roughness_h = r.values[3];
    s.roughness_exponent_v = r.values[4];
    s.roughness_exponent_h = r.values[5];
    s.polarization_mixing_q = r.values[6];
    s.surface_temperature = r.values[7];
    s.deep_temperature = record_word<float>(r, 40);
    s.model_code = static_cast<float>(record_word<std::int32_t>(r, 44));
    s.rms_height = record_word<float>(r, 48);
    return s;
}

struct MicrowaveSceneView {
    const MicrowaveLaunchParams& p;
    bool active;

    TARN_HOST_DEVICE const MwMaterialRecord& record(int entry) const {
        return reinterpret_cast<const MwMaterialRecord*>(p.materials)[entry];
    }

    // The microwave material of a scene material, -1 for none: a material
    // past the map has none, as has an entry past the microwave materials.
    TARN_HOST_DEVICE int microwave_material(std::int32_t material) const {
        const auto* map = reinterpret_cast<const std::int32_t*>(p.material_map);
        const std::int32_t k =
            map == nullptr ? material : table_has_entry(material, p.material_map_count) ? map[material] : -1;
        return table_entry_or_none(k, p.material_count);
    }

    TARN_HOST_DEVICE microwave::MicrowaveHit closest(const float3& o, const float3& d, float tmin, float tmax) const {
        MicrowaveTraceRecord r;
        trace_microwave(p.traversable, o, d, tmin, tmax, r);
        if (r.hit.hit) {
            const int k = microwave_material(r.material);
            const std::int32_t type = k >= 0 ? record(k).type : 0;
            r.hit.kind = type == 1   ? microwave::MicrowaveSurfaceKind::soil
                         : type == 2 ? microwave::MicrowaveSurfaceKind::vegetation
                         : type == 3 ? microwave::MicrowaveSurfaceKind::trunk
                                     : microwave::MicrowaveSurfaceKind::inert;
            r.hit.entry = k;
        }
        return r.hit;
    }

    TARN_HOST_DEVICE microwave::VegetationOptics vegetation(int entry) const {
        const MwMaterialRecord& r = record(entry);
        return {r.values[0], r.values[1], r.values[2]};
    }

    TARN_HOST_DEVICE microwave::MuellerTables scattering(int entry) const {
        const MwMaterialRecord& r = record(entry);
        microwave::MuellerTables t;
        if (r.slot40 == 0 || r.a <= 0 || r.b <= 0 || r.c <= 0) return t;
        t.mueller = reinterpret_cast<const float*>(r.slot40);
        t.cosine_cdf = reinterpret_cast<const float*>(r.slot48);
        t.azimuth_cdf = reinterpret_cast<const float*>(r.dphi);
        t.incidence_nodes = static_cast<std::uint32_t>(r.a);
        t.scattered_bins = static_cast<std::uint32_t>(r.b);
        t.azimuth_bins = static_cast<std::uint32_t>(r.c);
        return t;
    }

    TARN_HOST_DEVICE void soil_row(int entry, float cosine, float row[4]) const {
        microwave::soil_response_row(microwave::soil_response(p.frequency, soil_parameters(record(entry)), active),
                                     cosine, row);
    }

    TARN_HOST_DEVICE void trunk_row(int entry, float cosine, float row[4]) const {
        const MwMaterialRecord& r = record(entry);
        microwave::MwTrunkParams trunk;
        trunk.moisture = r.values[2];
        trunk.temperature = r.values[3];
        microwave::trunk_emission_row(microwave::trunk_response(p.frequency, trunk), cosine, row);
    }

    TARN_HOST_DEVICE bool trunk_pair(int, const float3&, const float3&, float[2]) const { return false; }
    TARN_HOST_DEVICE bool ground_pair(int, float, float[2]) const { return false; }

    // The miss record's background: a ray straight up from above the scene
    // meets nothing.
    TARN_HOST_DEVICE float background() const {
        MicrowaveTraceRecord r;
        trace_microwave(p.traversable, {0.0f, 0.0f, p.scene_top + 1.0f}, {0.0f, 0.0f, 1.0f}, kRayTMin, kRayTMax, r);
        return r.background;
    }
};

// The launch index's pixel: spp rays over the pixel's footprint on its own
// stream (continued from the previous call of the same shape), their mean
// written as the film's channels. A launch cut into batches traces a part of
// the rays of each pixel of a box: the sums and the stream so far wait in
// the pixel's hit slot for its next batch, and the last batch leaves the
// stream in next_rngs when the driver gives one. Passive: 1 channel (T_H +
// T_V) / 2, 2 channels (T_H, T_V), 4 the Stokes vector (T_V + T_H, T_V -
// T_H, 0, 0) (the model carries no U and V). Active: 1 channel the total
// power HH + HV + VH + VV, 4 channels (HH, HV, VH, VV).
TARN_HOST_DEVICE inline void render_microwave_pixel(bool active) {
    const MicrowaveLaunchParams& p = device::launch_params_as<MicrowaveLaunchParams>();
    const MicrowaveSceneView view{p, active};
    const unsigned x = p.launch_origin[0] + device::launch_index_x();
    const unsigned y = p.launch_origin[1] + device::launch_index_y();
    if (x >= static_cast<unsigned>(p.width) || y >= static_cast<unsigned>(p.height)) return;
    const std::int64_t pixel = static_cast<std::int64_t>(y) * p.width + x;
    const int samples = p.spp > 0 ? p.spp : 1;
    const int first = p.batch_samples > 0 ? p.first_sample : 0;
    const int end = p.batch_samples > 0 ? p.first_sample + p.batch_samples : samples;
    auto* progress = p.hits != 0 ? reinterpret_cast<MicrowavePixelProgress*>(
                                       reinterpret_cast<unsigned char*>(p.hits) +
                                       static_cast<std::size_t>(pixel) * kMicrowaveHitBytes)
                                 : nullptr;
    const auto word_pair = [](const std::uint32_t w[2]) { return std::uint64_t{w[0]} | std::uint64_t{w[1]} << 32; };
    const auto put_pair = [](std::uint32_t w[2], std::uint64_t v) {
        w[0] = static_cast<std::uint32_t>(v);
        w[1] = static_cast<std::uint32_t>(v >> 32);
    };
    RNG rng;
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (first > 0) {
        rng.state = word_pair(progress->state);
        rng.inc = word_pair(progress->increment);
        for (int c = 0; c < 4; ++c) sum[c] = progress->sum[c];
    } else {
        const auto* streams = reinterpret_cast<const PcgState*>(p.rngs);
        rng.state = streams[pixel].state;
        rng.inc = streams[pixel].increment;
    }

    microwave::MicrowaveRaySettings s;
    s.active = active;
    s.max_depth = p.max_depth;
    s.air_temperature = p.air_temperature;
    s.atmosphere_tau = p.atm_tau;
    s.background = view.background();
    s.repetitions = p.repetitions;
    s.scene_x_size = p.scene_size_x;
    s.scene_y_size = p.scene_size_y;
    s.scene_bottom = p.scene_bottom;
    s.scene_top = p.scene_top;
    s.stop = WalkStop(reinterpret_cast<const void*>(p.stop_word));

    for (int k = first; k < end; ++k) {
        const float u1 = rng.next_float(), u2 = rng.next_float();
        float3 o, d;
        if (!sensor::optical_backward_acquisition_geometry_dispatch(p.sensor.type, p.sensor, static_cast<int>(x),
                                                                     static_cast<int>(y), u1, u2, o, d))
            continue;
        if (s.tiled()) enter_periodic_tile(o, d, s.scene_x_size, s.scene_y_size, p.scene_top);
        const microwave::MicrowaveRayResult r = microwave::trace_microwave_ray(view, s, o, d, rng);
        for (int c = 0; c < 4; ++c) sum[c] += r.v[c];
    }
    if (end < samples) {
        put_pair(progress->state, rng.state);
        put_pair(progress->increment, rng.inc);
        for (int c = 0; c < 4; ++c) progress->sum[c] = sum[c];
        return;
    }
    auto* streams = reinterpret_cast<PcgState*>(p.next_rngs != 0 ? p.next_rngs : p.rngs);
    streams[pixel].state = rng.state;
    streams[pixel].increment = rng.inc;
    float mean[4];
    for (int c = 0; c < 4; ++c) mean[c] = sum[c] / static_cast<float>(samples);

    float* film = reinterpret_cast<float*>(p.film) + pixel * p.channels;
    if (active) {
        if (p.channels == 1) {
            film[0] = mean[0] + mean[1] + mean[2] + mean[3];
        } else {
            for (int c = 0; c < 4 && c < p.channels; ++c) film[c] = mean[c];
        }
    } else if (p.channels == 1) {
        film[0] = 0.5f * (mean[0] + mean[1]);
    } else if (p.channels == 2) {
        film[0] = mean[0];
        film[1] = mean[1];
    } else if (p.channels == 4) {
        film[0] = mean[1] + mean[0];
        film[1] = mean[1] - mean[0];
        film[2] = 0.0f;
        film[3] = 0.0f;
    }
}

}  // namespace tarn::optix::programs
