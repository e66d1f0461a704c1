#pragma once
// The optics of a turbid medium along a path, the kernels every backend
// compiles for its tracers: the extinction of a medium for a direction, the
// combined free path through overlapping media and the medium that collides,
// and the hotspot correlation of a path toward a source with the path that
// observed the same foliage. Plain inline functions: no allocation, no throw.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/vector_types.h"
#include "common/media/optical_turbid_medium_data.h"
#include "common/scene/table_entry.h"

namespace tarn {

// Extinction of a vegetation medium along a direction with vertical cosine
// `cos_theta` (interpolated in the projection table).
TARN_HOST_DEVICE inline float turbid_medium_extinction(const OpticalTurbidMediumData& medium,
                                                       float cos_theta) noexcept {
    const float theta = 57.29578f * std::acos(std::min(std::fabs(cos_theta), 1.0f));
    const int i = std::min(static_cast<int>(std::floor(theta)), 90);
    const float f = theta - static_cast<float>(i);
    const float g_next = medium.projection_g[i == 90 ? 90 : i + 1];
    return medium.leaf_area_density * ((1.0f - f) * medium.projection_g[i] + f * g_next);
}

// Extinction for any medium kind; only the direction's z is used.
TARN_HOST_DEVICE inline float medium_extinction(const OpticalTurbidMediumData& medium, float direction_z) noexcept {
    return medium.medium_kind == kHomogeneousMediumKind ? medium.extinction_majorant
                                                        : turbid_medium_extinction(medium, direction_z);
}

struct CombinedFreePath {
    int32_t selected_slot = -1;
    int32_t medium_id = -1;
    float distance = 3.4028235e38f;
    float sigma_total = 0.0f;
};

// Samples the distance to the next collision through up to 8 overlapping
// media and the slot whose medium collides.
TARN_HOST_DEVICE inline CombinedFreePath sample_combined_free_path(const OpticalTurbidMediumData* media,
                                                                   int32_t media_count, const int32_t* active_ids,
                                                                   int32_t active_count, const float3& direction,
                                                                   float distance_sample,
                                                                   float selection_sample) noexcept {
    CombinedFreePath out;
    if (active_count < 1 || active_count > kMaxActiveTurbidMedia) return out;
    float sigma[kMaxActiveTurbidMedia] = {};
    float total = 0.0f;
    for (int32_t s = 0; s < active_count; ++s) {
        const int32_t id = active_ids[s];
        if (media != nullptr && table_has_entry(id, media_count)) sigma[s] = medium_extinction(media[id], direction.z);
        total += sigma[s];
    }
    out.sigma_total = total;
    if (total <= 0.0f) return out;
    out.distance = -std::log(std::max(1.0f - distance_sample, 1e-7f)) / total;
    // Only media that can collide are candidates, so a zero-extinction slot is never chosen.
    float r = std::min(std::max(selection_sample, 0.0f), 0.99999994f) * total;
    int32_t chosen = -1;
    for (int32_t s = 0; s < active_count; ++s) {
        if (sigma[s] <= 0.0f) continue;
        chosen = s;
        r -= sigma[s];
        if (r <= 0.0f) break;
    }
    out.selected_slot = chosen;
    out.medium_id = active_ids[chosen];
    return out;
}

// Probability that the path toward the source is free given that the
// observation path through the same foliage was free (hotspot correlation),
// with the medium's extinctions toward the source and the observer given.
TARN_HOST_DEVICE inline float conditional_hotspot_transmittance(float leaf_characteristic_length, float optical_depth,
                                                                float initial_medium_distance,
                                                                float observation_distance,
                                                                const float3& source_direction,
                                                                const float3& observation_direction,
                                                                float sigma_s, float sigma_o) noexcept {
    const float b = initial_medium_distance;
    const float c = observation_distance;
    const float l = leaf_characteristic_length;
    float m = 0.0f;
    if (c > 0.0f && b > 0.0f && l > 0.0f) {
        const float dx = source_direction.x - observation_direction.x;
        const float dy = source_direction.y - observation_direction.y;
        const float dz = source_direction.z - observation_direction.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d <= 1e-6f) return std::exp(-sigma_s * std::max(b - c, 0.0f));
        const float x = d / l;
        const float correlation = -std::expm1(-x * std::min(b, c)) / x;
        m = std::min(std::min(correlation * std::sqrt(std::max(sigma_s * sigma_o, 0.0f)), sigma_s * b), sigma_o * c);
    }
    return std::exp(std::min(m - optical_depth, 0.0f));
}

// The same with the medium's own extinctions (the majorant of a homogeneous medium).
TARN_HOST_DEVICE inline float conditional_hotspot_transmittance(const OpticalTurbidMediumData& medium,
                                                                float optical_depth, float initial_medium_distance,
                                                                float observation_distance,
                                                                const float3& source_direction,
                                                                const float3& observation_direction) noexcept {
    return conditional_hotspot_transmittance(medium.leaf_characteristic_length, optical_depth,
                                             initial_medium_distance, observation_distance, source_direction,
                                             observation_direction, medium_extinction(medium, source_direction.z),
                                             medium_extinction(medium, observation_direction.z));
}

}  // namespace tarn
