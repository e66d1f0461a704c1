#pragma once
// Four-component classification of one pixel, on the CPU and in the device
// programs: samples of the orthographic camera, each labelled by what its
// ray sees (soil or leaf, sunlit or shaded); the pixel takes the commonest
// label and keeps the shares. The query answers closest(origin, direction)
// with a hit and sun_blocked(hit) for the way to the sun from the hit, in the
// scene and its periodic copies.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/pcg32.h"
#include "common/sampling/periodic_ray_entry.h"
#include "common/sampling/tile_rule.h"
#include "common/sensors/four_component_frame.h"

namespace tarn::transport {

enum FourComponent : int { kSunlitSoil = 0, kSunlitLeaf = 1, kShadedSoil = 2, kShadedLeaf = 3 };

struct FourComponentClassifier {
    backend::FourComponentFrame f;
    float3 view{0.0f, 0.0f, -1.0f};
    bool view_valid = false;  // a camera whose third axis is zero sees nothing
    float3 sun{0.0f, 0.0f, 1.0f};
    bool tiled = false;
};

TARN_HOST_DEVICE inline FourComponentClassifier make_four_component_classifier(const backend::FourComponentFrame& f) {
    FourComponentClassifier k;
    k.f = f;
    const float* m = f.camera;
    k.view = normalized({-m[2], -m[6], -m[10]});
    k.view_valid = dot(k.view, k.view) > 0.5f;  // false for a zero axis
    k.sun = normalized(f.sun);
    k.tiled = scene_is_tiled(f.repetitions, f.tile_x, f.tile_y);
    return k;
}

// The component a camera ray from image-plane offset (sx, sy) sees, or -1
// when it sees nothing.
template <class Query>
TARN_HOST_DEVICE int four_component_of_ray(const FourComponentClassifier& k, const Query& query, float sx, float sy) {
    const float* m = k.f.camera;
    float3 origin{m[0] * sx + m[1] * sy + m[3], m[4] * sx + m[5] * sy + m[7], m[8] * sx + m[9] * sy + m[11]};
    if (k.tiled) enter_periodic_tile(origin, k.view, k.f.tile_x, k.f.tile_y, k.f.top);
    const auto hit = query.closest(origin, k.view);
    if (!hit.hit) return -1;
    const bool soil = k.f.terrain_instance_id >= 0 && hit.instance_id == k.f.terrain_instance_id;
    // The seen side faces the camera; turned away from the sun it lies in its own shade.
    const bool lit = dot(hit.geometric_normal, k.sun) > 0.0f && !query.sun_blocked(hit);
    return lit ? (soil ? kSunlitSoil : kSunlitLeaf) : (soil ? kShadedSoil : kShadedLeaf);
}

// A pixel's classification between two batches of its samples: the counts
// so far and its stream's state.
struct FourComponentProgress {
    uint64_t state = 0;
    int32_t count[4] = {0, 0, 0, 0};
};

// Samples [first, end) of pixel (x, y), from its own stream: the result
// does not depend on who classifies it, when, or in how many batches. A
// batch after the first continues `progress`; one that ends before the
// pixel's last sample leaves its progress there; the last gives the label
// (0 for nothing seen, else component + 1) and the four shares. Gives up
// early once stop() is true.
template <class Query, class Stop>
TARN_HOST_DEVICE void classify_four_component_samples(const FourComponentClassifier& k, const Query& query, int32_t x,
                                                      int32_t y, int32_t first, int32_t end,
                                                      FourComponentProgress* progress, uint8_t& label,
                                                      float* fractions, const Stop& stop) {
    const auto& f = k.f;
    const auto pixel = static_cast<uint64_t>(y) * static_cast<uint64_t>(f.width) + static_cast<uint64_t>(x);
    RNG rng = pixel_stream(pixel, 0);
    int32_t count[4] = {0, 0, 0, 0};
    if (first > 0) {
        rng.state = progress->state;
        for (int c = 0; c < 4; ++c) count[c] = progress->count[c];
    }
    for (int32_t s = first; s < end && !stop(); ++s) {
        const float u1 = rng.next_float(), u2 = rng.next_float();
        if (!k.view_valid) continue;
        const float sx = ((static_cast<float>(x) + u1) / static_cast<float>(f.width) - 0.5f) * f.ortho_width;
        const float sy = ((static_cast<float>(y) + u2) / static_cast<float>(f.height) - 0.5f) * f.ortho_height;
        const int c = four_component_of_ray(k, query, sx, sy);
        if (c < 0) continue;
        ++count[c];
    }
    if (end < f.num_samples) {
        progress->state = rng.state;
        for (int c = 0; c < 4; ++c) progress->count[c] = count[c];
        return;
    }
    if (count[0] + count[1] + count[2] + count[3] == 0) return;  // label 0, fractions 0
    int best = 0;  // ties go to the lower component
    for (int c = 1; c < 4; ++c)
        if (count[c] > count[best]) best = c;
    label = static_cast<uint8_t>(best + 1);
    const float share = 1.0f / static_cast<float>(f.num_samples);
    for (int c = 0; c < 4; ++c) fractions[c] = static_cast<float>(count[c]) * share;
}

// All samples of pixel (x, y) at once.
template <class Query, class Stop>
TARN_HOST_DEVICE void classify_four_component_pixel(const FourComponentClassifier& k, const Query& query, int32_t x,
                                                    int32_t y, uint8_t& label, float* fractions, const Stop& stop) {
    classify_four_component_samples(k, query, x, y, 0, k.f.num_samples, nullptr, label, fractions, stop);
}

}  // namespace tarn::transport
