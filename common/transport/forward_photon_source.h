#pragma once
// The start of one forward photon: its own random stream, the choice between
// sun and sky, the start point above (periodic scenes) or around (bounded
// scenes) the scene, the travel direction and the spectral weights. The same
// body runs on the CPU and in the device programs, over a view of the
// scene's sun, sky, tile and bounds.
//
// Photon: weights[b] and starts[b] for b < band count (storage the caller
//         provides), position, direction, power, from_sun, periodic,
//         repetitions, fault

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/larger_number.h"
#include "common/geometry/start_clearance.h"
#include "common/geometry/vector_types.h"
#include "common/illumination/sky_radiance.h"
#include "common/sampling/frame.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/sampling/pcg32.h"
#include "common/scene/table_entry.h"
#include "common/transport/forward_source_entry.h"

namespace tarn::transport {

// The photon's own stream: its random numbers depend on its index only, not
// on the thread (or launch slot) that traces it.
TARN_HOST_DEVICE inline RNG forward_photon_stream(int64_t photon_index) noexcept {
    const auto i = static_cast<uint64_t>(photon_index);
    RNG rng;
    rng.seed(i + 1000003ull, 7919ull * i + 1ull);
    return rng;
}

namespace forward_source_detail {

// x moved by whole tiles into [0, size): a start outside the tile would make
// the tracers take the entry wall for a tile exit.
TARN_HOST_DEVICE inline float wrap_into_tile(float x, float size) noexcept {
    float r = fmodf(x, size);
    if (r < 0.0f) r += size;
    return r < size ? r : 0.0f;
}

// How far above the measurement plane a photon of a periodic scene starts,
// and how far outside the bounding box's faces one of a bounded scene: by
// the size of the tile or the box and the magnitude of their coordinates.
TARN_HOST_DEVICE inline float above_plane(const ForwardSourceView& s) noexcept {
    return start_clearance(larger_number(s.tile_x, s.tile_y), fabsf(s.measurement_height));
}
TARN_HOST_DEVICE inline float outside_box(const ForwardSourceView& s) noexcept {
    const float size = larger_number(larger_number(s.max_x - s.min_x, s.max_y - s.min_y), s.max_z - s.min_z);
    const float x = larger_number(fabsf(s.min_x), fabsf(s.max_x)), y = larger_number(fabsf(s.min_y), fabsf(s.max_y));
    return start_clearance(size, larger_number(larger_number(x, y), larger_number(fabsf(s.min_z), fabsf(s.max_z))));
}

// The start of a photon travelling along `w` into the bounding box through
// the point `p` of the face across `axis` (0 x, 1 y, 2 z): on its path back
// from `p`, where that axis reaches `outside`, just beyond the face
// (outside_box), so that the path crosses the face at the sampled point (as
// a periodic photon's crosses the measurement height at its own). False for
// a path along the face, which never crosses it.
TARN_HOST_DEVICE inline bool start_outside_face(const float3& p, const float3& w, int axis, float outside,
                                                float3& start) noexcept {
    const float along = axis == 0 ? w.x : axis == 1 ? w.y : w.z;
    if (!(along != 0.0f)) return false;
    const float at = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    const float t = (outside - at) / along;
    start = {axis == 0 ? outside : p.x + t * w.x, axis == 1 ? outside : p.y + t * w.y,
             axis == 2 ? outside : p.z + t * w.z};
    return true;
}

template <class Photon>
TARN_HOST_DEVICE bool sample_sun(const ForwardSourceView& scene, int32_t bands, RNG& rng, Photon& photon,
                                 float extent_x, float extent_y) {
    const float3 d = scene.sun_direction;
    // No sun photons from a sun below 0.01 above the horizon; the sky still shines.
    if (!scene.sun_shines()) return false;
    photon.direction = {-d.x, -d.y, -d.z};
    const float a = rng.next_float();
    const float b = rng.next_float();
    float factor;
    if (photon.periodic) {
        // Moved back toward the sun so that the path crosses the measurement
        // height at the sampled point, then into the tile.
        const float h = scene.measurement_height;
        const float z0 = h + above_plane(scene);
        const float t = (z0 - h) / d.z;
        photon.position = {wrap_into_tile(extent_x * a + t * d.x, scene.tile_x),
                           wrap_into_tile(extent_y * b + t * d.y, scene.tile_y), z0};
        factor = fabsf(d.z);
    } else {
        const float ex = scene.max_x - scene.min_x, ey = scene.max_y - scene.min_y, ez = scene.max_z - scene.min_z;
        const BoxEntryFaces<float> faces = sun_entry_faces<float>(scene);
        factor = faces.factor();
        const float v = rng.next_float() * faces.total;
        const float gap = outside_box(scene);
        // The face point the photon's path crosses; it starts `gap` outside.
        if (v < faces.top || faces.total <= 0.0f) {
            const float3 p{scene.min_x + ex * b, scene.min_y + ey * a, scene.max_z};
            if (!start_outside_face(p, photon.direction, 2, scene.max_z + gap, photon.position)) return false;
        } else if (v < faces.top + faces.x) {
            const float3 p{d.x > 0.0f ? scene.max_x : scene.min_x, scene.min_y + ey * b, scene.min_z + ez * a};
            const float outside = d.x > 0.0f ? scene.max_x + gap : scene.min_x - gap;
            if (!start_outside_face(p, photon.direction, 0, outside, photon.position)) return false;
        } else {
            const float3 p{scene.min_x + ex * b, d.y > 0.0f ? scene.max_y : scene.min_y, scene.min_z + ez * a};
            const float outside = d.y > 0.0f ? scene.max_y + gap : scene.min_y - gap;
            if (!start_outside_face(p, photon.direction, 1, outside, photon.position)) return false;
        }
    }
    const int64_t offset = scene.sun_offset;
    for (int32_t k = 0; k < bands; ++k) {
        const int64_t index = offset + k;
        const float e = offset >= 0 && table_has_entry(index, static_cast<int64_t>(scene.table_size))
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
        const float z0 = h + above_plane(scene);
        const float t = (z0 - h) / l.z;
        photon.position = {wrap_into_tile(q3 * extent_x - l.x * t, scene.tile_x),
                           wrap_into_tile(q4 * extent_y - l.y * t, scene.tile_y), z0};
    } else {
        const float ex = scene.max_x - scene.min_x, ey = scene.max_y - scene.min_y, ez = scene.max_z - scene.min_z;
        const BoxEntryFaces<float> faces = sky_entry_faces<float>(scene);
        factor = faces.factor();
        const float v = rng.next_float() * faces.total;
        const float gap = outside_box(scene);
        // The face point the photon's path crosses, the face's normal axis,
        // the plane `gap` outside it and the inward normal.
        float3 p, n;
        int axis;
        float outside;
        if (v < faces.top || faces.total <= 0.0f) {
            p = {scene.min_x + ex * q4, scene.min_y + ey * q3, scene.max_z};
            axis = 2;
            outside = scene.max_z + gap;
            n = {0.0f, 0.0f, -1.0f};
        } else if (v < faces.top + 2.0f * faces.x) {
            const bool low = v < faces.top + faces.x;
            p = {low ? scene.min_x : scene.max_x, scene.min_y + ey * q4, scene.min_z + ez * q3};
            axis = 0;
            outside = low ? scene.min_x - gap : scene.max_x + gap;
            n = {low ? 1.0f : -1.0f, 0.0f, 0.0f};
        } else {
            const bool low = v < faces.top + 2.0f * faces.x + faces.y;
            p = {scene.min_x + ex * q4, low ? scene.min_y : scene.max_y, scene.min_z + ez * q3};
            axis = 1;
            outside = low ? scene.min_y - gap : scene.max_y + gap;
            n = {0.0f, low ? 1.0f : -1.0f, 0.0f};
        }
        photon.direction = sampling::normalize(Frame::about(n).to_world(sampling::sample_cosine_hemisphere(q2, q1)));
        // Light entering a side face from below the horizon has no sky to come from.
        if (!(photon.direction.z < 0.0f)) return false;
        if (!start_outside_face(p, photon.direction, axis, outside, photon.position)) return false;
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
// with probability 0; a sky photon arriving from at or below the horizon; a
// photon whose path would run along its entry face. `prob_sun` is the chance of a sun photon when a sky is configured; without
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
    const ForwardSourceChances chances = forward_source_chances(scene, prob_sun);
    const bool sun = !scene.sky_configured() || prob_sun > rng.next_float();
    const double probability = sun ? chances.sun : chances.sky;
    if (!(probability > 0.0)) return false;  // also a NaN prob_sun
    photon.from_sun = sun;
    const bool emitted = sun ? forward_source_detail::sample_sun(scene, band_count, rng, photon, extent_x, extent_y)
                             : forward_source_detail::sample_sky(scene, band_count, rng, photon, extent_x, extent_y);
    if (!emitted) return false;
    photon.power = area_per_photon / probability;
    // What each band's cut and roulette weigh it against.
    for (int32_t k = 0; k < band_count; ++k) photon.starts[k] = photon.weights[k];
    return true;
}

}  // namespace tarn::transport
