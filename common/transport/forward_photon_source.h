#pragma once
// The start of one forward photon: its own random stream, the choice between
// sun and sky, the start point above (periodic scenes) or around (bounded
// scenes) the scene, the travel direction and the spectral weights. The same
// body runs on the CPU and in the device programs, over a view of the
// scene's sun, sky, tile and bounds.
//
// Photon: weights[b] for b < band count (storage the caller provides),
//         position, direction, power, from_sun, periodic, repetitions, fault

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"
#include "common/illumination/sky_radiance.h"
#include "common/sampling/frame.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/sampling/pcg32.h"

namespace tarn::transport {

// What a photon's start reads from the scene.
struct ForwardSourceView {
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // unit vector toward the emitter
    int32_t sun_offset = 0;                  // the emitter's spectral offset
    int32_t sky_uniform_offset = -1;
    int32_t sky_directional_offset = -1;
    int32_t sky_hosek_wilkie_offset = -1;
    float3 sky_sun_direction{0.0f, 0.0f, 1.0f};
    const float* table = nullptr;  // the scene's spectral table
    std::size_t table_size = 0;
    int32_t repetitions = 0;
    float tile_x = 0.0f, tile_y = 0.0f;  // the repeated tile's sizes
    float measurement_height = 0.0f;
    float min_x = 0.0f, min_y = 0.0f, min_z = 0.0f, max_x = 0.0f, max_y = 0.0f, max_z = 0.0f;  // scene bounds

    // Photons start over the periodic tile when the scene repeats and both
    // tile sizes are positive; every other scene is bounded and photons enter
    // through the faces of its bounding box.
    TARN_HOST_DEVICE bool periodic() const noexcept { return repetitions > 0 && tile_x > 0.0f && tile_y > 0.0f; }
    TARN_HOST_DEVICE bool sky_configured() const noexcept {
        return sky_uniform_offset >= 0 || sky_directional_offset >= 0 || sky_hosek_wilkie_offset >= 0;
    }
};

// The photon's own stream: its random numbers depend on its index only, not
// on the thread (or launch slot) that traces it.
TARN_HOST_DEVICE inline RNG forward_photon_stream(int64_t photon_index) noexcept {
    const auto i = static_cast<uint64_t>(photon_index);
    RNG rng;
    rng.seed(i + 1000003ull, 7919ull * i + 1ull);
    return rng;
}

// The `area_per_photon` of a run: the periodic start rectangle (extent_x by
// extent_y) over the photon count, or in a bounded scene the bounding box's
// footprint over the photon count, so that a bounded scene receives
// E cos(sun zenith) times its footprint (plus its sides) whatever extent the
// grid or sensor has. 0 for a non-positive count.
TARN_HOST_DEVICE inline double forward_source_area_per_photon(const ForwardSourceView& scene, float extent_x,
                                                              float extent_y, int64_t num_photons) noexcept {
    if (num_photons <= 0) return 0.0;
    double area;
    if (scene.periodic()) {
        area = static_cast<double>(extent_x) * static_cast<double>(extent_y);
    } else {
        area = static_cast<double>(scene.max_x - scene.min_x) * static_cast<double>(scene.max_y - scene.min_y);
    }
    return area / static_cast<double>(num_photons);
}

// The light a run's photons bring in, per unit of source: the sun's
// irradiance E times `sun`, and a uniform sky's radiance L times pi times
// `sky`. A periodic scene takes the start rectangle (extent_x by extent_y);
// a bounded one the faces of its bounding box as the source samples them:
// the sun's projected area, and for the sky the top and half of each side
// face (the other half of a side's directions would come from below the
// horizon). A sun within 0.01 of the horizon or below it brings nothing,
// and neither source does into a box without a footprint.
struct ForwardEntryAreas {
    double sun = 0.0;
    double sky = 0.0;
};
TARN_HOST_DEVICE inline ForwardEntryAreas forward_entry_areas(const ForwardSourceView& scene, float extent_x,
                                                              float extent_y) noexcept {
    const float3 d = scene.sun_direction;
    const bool sun = d.z >= 0.01f;
    ForwardEntryAreas a;
    if (scene.periodic()) {
        a.sky = static_cast<double>(extent_x) * static_cast<double>(extent_y);
        a.sun = sun ? a.sky * fabs(static_cast<double>(d.z)) : 0.0;
        return a;
    }
    const double ex = static_cast<double>(scene.max_x) - scene.min_x, ey = static_cast<double>(scene.max_y) - scene.min_y,
                 ez = static_cast<double>(scene.max_z) - scene.min_z;
    if (!(ex * ey > 0.0)) return a;
    if (sun) a.sun = fabs(static_cast<double>(d.z)) * ex * ey + fabs(static_cast<double>(d.x)) * ey * ez +
                     fabs(static_cast<double>(d.y)) * ex * ez;
    a.sky = ex * ey + ez * (ex + ey);
    return a;
}

namespace forward_source_detail {

// x moved by whole tiles into [0, size): a start outside the tile would make
// the tracers take the entry wall for a tile exit.
TARN_HOST_DEVICE inline float wrap_into_tile(float x, float size) noexcept {
    float r = fmodf(x, size);
    if (r < 0.0f) r += size;
    return r < size ? r : 0.0f;
}

template <class Photon>
TARN_HOST_DEVICE bool sample_sun(const ForwardSourceView& scene, int32_t bands, RNG& rng, Photon& photon,
                                 float extent_x, float extent_y) {
    const float3 d = scene.sun_direction;
    // No sun photons from a sun below 0.01 above the horizon; the sky still shines.
    if (!(d.z >= 0.01f)) return false;
    photon.direction = {-d.x, -d.y, -d.z};
    const float a = rng.next_float();
    const float b = rng.next_float();
    float factor;
    if (photon.periodic) {
        // Moved back toward the sun so that the path crosses the measurement
        // height at the sampled point, then into the tile.
        const float h = scene.measurement_height;
        const float z0 = h + 0.1f;
        const float t = (z0 - h) / d.z;
        photon.position = {wrap_into_tile(extent_x * a + t * d.x, scene.tile_x),
                           wrap_into_tile(extent_y * b + t * d.y, scene.tile_y), z0};
        factor = fabsf(d.z);
    } else {
        const float ex = scene.max_x - scene.min_x, ey = scene.max_y - scene.min_y, ez = scene.max_z - scene.min_z;
        const float a_top = fabsf(d.z) * ex * ey;
        const float a_x = fabsf(d.x) * ey * ez;
        const float a_y = fabsf(d.y) * ex * ez;
        const float area = a_top + a_x + a_y;
        const float footprint = ex * ey;
        factor = footprint > 0.0f ? area / footprint : 0.0f;
        const float v = rng.next_float() * area;
        if (v < a_top || area <= 0.0f) {
            photon.position = {scene.min_x + ex * b, scene.min_y + ey * a, scene.max_z + 0.1f};
        } else if (v < a_top + a_x) {
            photon.position = {d.x > 0.0f ? scene.max_x + 0.1f : scene.min_x - 0.1f, scene.min_y + ey * b,
                               scene.min_z + ez * a};
        } else {
            photon.position = {scene.min_x + ex * b, d.y > 0.0f ? scene.max_y + 0.1f : scene.min_y - 0.1f,
                               scene.min_z + ez * a};
        }
    }
    const int64_t offset = scene.sun_offset;
    for (int32_t k = 0; k < bands; ++k) {
        const int64_t index = offset + k;
        const float e = offset >= 0 && static_cast<std::size_t>(index) < scene.table_size
                            ? scene.table[static_cast<std::size_t>(index)]
                            : 0.0f;
        photon.weights[k] = static_cast<double>(e) * factor;
    }
    return true;
}

template <class Photon>
TARN_HOST_DEVICE bool sample_sky(const ForwardSourceView& scene, int32_t bands, RNG& rng, Photon& photon,
                                 float extent_x, float extent_y) {
    const float q1 = rng.next_float();
    const float q2 = rng.next_float();
    const float q3 = rng.next_float();
    const float q4 = rng.next_float();
    float factor = 1.0f;
    if (photon.periodic) {
        const float3 l = sampling::sample_cosine_hemisphere(q1, q2);
        if (!(l.z > 0.0f)) return false;  // grazing: never reaches the measurement height
        photon.direction = {l.x, l.y, -l.z};
        const float h = scene.measurement_height;
        const float z0 = h + 0.1f;
        const float t = (z0 - h) / l.z;
        photon.position = {wrap_into_tile(q3 * extent_x - l.x * t, scene.tile_x),
                           wrap_into_tile(q4 * extent_y - l.y * t, scene.tile_y), z0};
    } else {
        const float ex = scene.max_x - scene.min_x, ey = scene.max_y - scene.min_y, ez = scene.max_z - scene.min_z;
        const float top = ex * ey;
        const float x_face = ey * ez;
        const float y_face = ex * ez;
        const float area = top + 2.0f * x_face + 2.0f * y_face;
        factor = top > 0.0f ? area / top : 0.0f;
        const float v = rng.next_float() * area;
        float3 n;
        if (v < top || area <= 0.0f) {
            photon.position = {scene.min_x + ex * q4, scene.min_y + ey * q3, scene.max_z + 0.1f};
            n = {0.0f, 0.0f, -1.0f};
        } else if (v < top + 2.0f * x_face) {
            const bool low = v < top + x_face;
            photon.position = {low ? scene.min_x - 0.1f : scene.max_x + 0.1f, scene.min_y + ey * q4,
                               scene.min_z + ez * q3};
            n = {low ? 1.0f : -1.0f, 0.0f, 0.0f};
        } else {
            const bool low = v < top + 2.0f * x_face + y_face;
            photon.position = {scene.min_x + ex * q4, low ? scene.min_y - 0.1f : scene.max_y + 0.1f,
                               scene.min_z + ez * q3};
            n = {0.0f, low ? 1.0f : -1.0f, 0.0f};
        }
        photon.direction = sampling::normalize(Frame::about(n).to_world(sampling::sample_cosine_hemisphere(q2, q1)));
        // Light entering a side face from below the horizon has no sky to come from.
        if (!(photon.direction.z < 0.0f)) return false;
    }
    // Light travelling along the photon's direction comes from the opposite one.
    const float3 from = -photon.direction;
    for (int32_t k = 0; k < bands; ++k) {
        const float radiance = illumination::sky_radiance(scene.table, scene.table_size, scene.sky_directional_offset,
                                                          scene.sky_hosek_wilkie_offset, scene.sky_sun_direction,
                                                          scene.sky_uniform_offset, from, static_cast<int>(k));
        photon.weights[k] = static_cast<double>(radiance) * kPiDouble * factor;
    }
    return true;
}

}  // namespace forward_source_detail

// Seeds `rng` for `photon_index` and fills `photon`, whose weights hold
// `band_count` zeroed entries; false when no photon is emitted (the caller
// traces and tallies nothing but still counts it): no bands; a sun photon
// while the sun is within 0.01 of the horizon or below it; a source chosen
// with probability 0; a sky photon arriving from at or below the horizon.
// `prob_sun` is the chance of a sun photon when a sky is configured; without
// a sky every photon is a sun photon. `extent_x` and `extent_y` are the
// periodic start rectangle (the grid's extent). Leaves `rng` just past the
// source's draws.
template <class Photon>
TARN_HOST_DEVICE bool sample_forward_photon_source(const ForwardSourceView& scene, int64_t photon_index,
                                                   int32_t band_count, RNG& rng, Photon& photon, float extent_x,
                                                   float extent_y, double area_per_photon, float prob_sun) {
    photon.fault = 0;
    if (band_count < 1) return false;
    rng = forward_photon_stream(photon_index);
    photon.periodic = scene.periodic();
    photon.repetitions = scene.repetitions;

    // The power is divided by the probability of the source actually chosen.
    bool sun = true;
    double probability = 1.0;
    if (scene.sky_configured()) {
        sun = prob_sun > rng.next_float();
        const double raw = static_cast<double>(prob_sun);
        const double low = raw < 0.0 ? 0.0 : raw;  // a NaN stays NaN
        const double p = 1.0 < low ? 1.0 : low;
        probability = sun ? p : 1.0 - p;
        if (!(probability > 0.0)) return false;  // also a NaN prob_sun
    }
    photon.from_sun = sun;
    const bool emitted = sun ? forward_source_detail::sample_sun(scene, band_count, rng, photon, extent_x, extent_y)
                             : forward_source_detail::sample_sky(scene, band_count, rng, photon, extent_x, extent_y);
    if (!emitted) return false;
    photon.power = area_per_photon / probability;
    return true;
}

}  // namespace tarn::transport
