#include "embree/integrators/photons/forward_photon_source.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/geometry/constants.h"
#include "common/geometry/shading_frame.h"
#include "common/illumination/sky_radiance.h"
#include "common/sampling/frame.h"
#include "common/sampling/hemisphere_sampling.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {
namespace {


struct Box {
    float min_x, min_y, min_z, max_x, max_y, max_z, ex, ey, ez;
};

Box box_of(const EmbreeSceneManager& scene) noexcept {
    const SceneBounds& b = scene.bounds();
    return {b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, b.max_z,
            b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z};
}

// x moved by whole tiles into [0, size): a start outside the tile would make
// the tracers take the entry wall for a tile exit.
float wrap_into_tile(float x, float size) noexcept {
    float r = std::fmod(x, size);
    if (r < 0.0f) r += size;
    return r < size ? r : 0.0f;
}

bool sky_configured(const SkySelection& sky) noexcept {
    return sky.uniform_offset >= 0 || sky.directional_offset >= 0 || sky.hosek_wilkie_offset >= 0;
}

bool sample_sun(const EmbreeSceneManager& scene, RNG& rng, ForwardPhoton& photon, float extent_x, float extent_y) {
    const float3 d = scene.emitter().direction;
    // No sun photons from a sun below 0.01 above the horizon; the sky still shines.
    if (!(d.z >= 0.01f)) return false;
    photon.direction = {-d.x, -d.y, -d.z};
    const float a = rng.next_float();
    const float b = rng.next_float();
    float factor;
    if (photon.periodic) {
        // Moved back toward the sun so that the path crosses the measurement
        // height at the sampled point, then into the tile.
        const RepetitionSettings& tile = scene.repetition();
        const float h = scene.measurement_plane_height();
        const float z0 = h + 0.1f;
        const float t = (z0 - h) / d.z;
        photon.position = {wrap_into_tile(extent_x * a + t * d.x, tile.scene_x_size),
                           wrap_into_tile(extent_y * b + t * d.y, tile.scene_y_size), z0};
        factor = std::fabs(d.z);
    } else {
        const Box box = box_of(scene);
        const float a_top = std::fabs(d.z) * box.ex * box.ey;
        const float a_x = std::fabs(d.x) * box.ey * box.ez;
        const float a_y = std::fabs(d.y) * box.ex * box.ez;
        const float area = a_top + a_x + a_y;
        const float footprint = box.ex * box.ey;
        factor = footprint > 0.0f ? area / footprint : 0.0f;
        const float v = rng.next_float() * area;
        if (v < a_top || area <= 0.0f) {
            photon.position = {box.min_x + box.ex * b, box.min_y + box.ey * a, box.max_z + 0.1f};
        } else if (v < a_top + a_x) {
            const float x = d.x > 0.0f ? box.max_x + 0.1f : box.min_x - 0.1f;
            photon.position = {x, box.min_y + box.ey * b, box.min_z + box.ez * a};
        } else {
            const float y = d.y > 0.0f ? box.max_y + 0.1f : box.min_y - 0.1f;
            photon.position = {box.min_x + box.ex * b, y, box.min_z + box.ez * a};
        }
    }
    const auto& table = scene.spectral_params();
    const int64_t offset = scene.emitter().spectral_offset;
    for (std::size_t k = 0; k < photon.weights.size(); ++k) {
        const int64_t index = offset + static_cast<int64_t>(k);
        const float e = offset >= 0 && static_cast<std::size_t>(index) < table.size()
                            ? table[static_cast<std::size_t>(index)]
                            : 0.0f;
        photon.weights[k] = static_cast<double>(e) * factor;
    }
    return true;
}

bool sample_sky(const EmbreeSceneManager& scene, RNG& rng, ForwardPhoton& photon, float extent_x, float extent_y) {
    const float q1 = rng.next_float();
    const float q2 = rng.next_float();
    const float q3 = rng.next_float();
    const float q4 = rng.next_float();
    float factor = 1.0f;
    if (photon.periodic) {
        const float3 l = sampling::sample_cosine_hemisphere(q1, q2);
        if (!(l.z > 0.0f)) return false;  // grazing: never reaches the measurement height
        photon.direction = {l.x, l.y, -l.z};
        const RepetitionSettings& tile = scene.repetition();
        const float h = scene.measurement_plane_height();
        const float z0 = h + 0.1f;
        const float t = (z0 - h) / l.z;
        photon.position = {wrap_into_tile(q3 * extent_x - l.x * t, tile.scene_x_size),
                           wrap_into_tile(q4 * extent_y - l.y * t, tile.scene_y_size), z0};
    } else {
        const Box box = box_of(scene);
        const float top = box.ex * box.ey;
        const float x_face = box.ey * box.ez;
        const float y_face = box.ex * box.ez;
        const float area = top + 2.0f * x_face + 2.0f * y_face;
        factor = top > 0.0f ? area / top : 0.0f;
        const float v = rng.next_float() * area;
        float3 n;
        if (v < top || area <= 0.0f) {
            photon.position = {box.min_x + box.ex * q4, box.min_y + box.ey * q3, box.max_z + 0.1f};
            n = {0.0f, 0.0f, -1.0f};
        } else if (v < top + 2.0f * x_face) {
            const bool low = v < top + x_face;
            const float x = low ? box.min_x - 0.1f : box.max_x + 0.1f;
            photon.position = {x, box.min_y + box.ey * q4, box.min_z + box.ez * q3};
            n = {low ? 1.0f : -1.0f, 0.0f, 0.0f};
        } else {
            const bool low = v < top + 2.0f * x_face + y_face;
            const float y = low ? box.min_y - 0.1f : box.max_y + 0.1f;
            photon.position = {box.min_x + box.ex * q4, y, box.min_z + box.ez * q3};
            n = {0.0f, low ? 1.0f : -1.0f, 0.0f};
        }
        photon.direction = sampling::normalize(Frame::about(n).to_world(sampling::sample_cosine_hemisphere(q2, q1)));
        // Light entering a side face from below the horizon has no sky to come from.
        if (!(photon.direction.z < 0.0f)) return false;
    }
    // Light travelling along the photon's direction comes from the opposite one.
    const float3 from = -photon.direction;
    const SkySelection& sky = scene.sky();
    const auto& table = scene.spectral_params();
    for (std::size_t k = 0; k < photon.weights.size(); ++k) {
        const float radiance =
            illumination::sky_radiance(table.data(), table.size(), sky.directional_offset,
                                               sky.hosek_wilkie_offset, sky.sun_direction, sky.uniform_offset, from,
                                               static_cast<int>(k));
        photon.weights[k] = static_cast<double>(radiance) * kPiDouble * factor;
    }
    return true;
}

}  // namespace

bool forward_source_is_periodic(const EmbreeSceneManager& scene) noexcept {
    const RepetitionSettings& tile = scene.repetition();
    return tile.num_repetitions > 0 && tile.scene_x_size > 0.0f && tile.scene_y_size > 0.0f;
}

double forward_source_area_per_photon(const EmbreeSceneManager& scene, float extent_x, float extent_y,
                                      int64_t num_photons) noexcept {
    if (num_photons <= 0) return 0.0;
    double area;
    if (forward_source_is_periodic(scene)) {
        area = static_cast<double>(extent_x) * static_cast<double>(extent_y);
    } else {
        const Box box = box_of(scene);
        area = static_cast<double>(box.ex) * static_cast<double>(box.ey);
    }
    return area / static_cast<double>(num_photons);
}

bool sample_forward_photon_source(const EmbreeSceneManager& scene, int64_t photon_index, int32_t band_count, RNG& rng,
                                  ForwardPhoton& photon, float extent_x, float extent_y, double area_per_photon,
                                  float prob_sun) {
    photon.fault = 0;
    if (band_count < 1) return false;
    rng = forward_photon_stream(photon_index);
    photon.weights.assign(static_cast<std::size_t>(band_count), 0.0);
    photon.periodic = forward_source_is_periodic(scene);
    photon.repetitions = scene.repetition().num_repetitions;

    // The power is divided by the probability of the source actually chosen.
    bool sun = true;
    double probability = 1.0;
    if (sky_configured(scene.sky())) {
        sun = prob_sun > rng.next_float();
        const double p = std::min(std::max(static_cast<double>(prob_sun), 0.0), 1.0);
        probability = sun ? p : 1.0 - p;
        if (!(probability > 0.0)) return false;  // also a NaN prob_sun
    }
    photon.from_sun = sun;
    const bool emitted = sun ? sample_sun(scene, rng, photon, extent_x, extent_y)
                             : sample_sky(scene, rng, photon, extent_x, extent_y);
    if (!emitted) return false;
    photon.power = area_per_photon / probability;
    return true;
}

}  // namespace tarn::embree
