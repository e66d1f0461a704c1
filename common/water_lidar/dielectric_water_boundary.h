#pragma once
// The flat air-water boundary of the bathymetric LiDAR model: unpolarised
// Fresnel reflectance and refraction in either direction.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::water_lidar {

struct DielectricWaterBoundaryDataV1 {
    float exterior_refractive_index = 1.0f;  // above the surface (air)
    float interior_refractive_index = 1.333f;  // below the surface (water)
    int32_t exterior_region_id = -1;  // -1: none
    int32_t interior_region_id = 0;
};

struct DielectricBoundaryEvaluation {
    float reflectance = 0.0f;
    float transmittance = 0.0f;  // 1 - reflectance
    float transmitted_cosine = 0.0f;
    float relative_index = 1.0f;  // n_incident / n_transmitted
    int32_t next_region_id = -1;  // region in which the ray continues
    bool total_internal_reflection = false;
    bool valid = false;
};

// Finite positive refractive indices, an interior region and an exterior
// region (or -1) that differ.
TARN_HOST_DEVICE inline bool dielectric_water_boundary_valid(const DielectricWaterBoundaryDataV1& b) {
    const float n_ext = b.exterior_refractive_index;
    const float n_int = b.interior_refractive_index;
    return std::isfinite(n_ext) && n_ext > 0.0f && std::isfinite(n_int) && n_int > 0.0f &&
           b.exterior_region_id >= -1 && b.interior_region_id >= 0 && b.exterior_region_id != b.interior_region_id;
}

// `entering` true: from the exterior into the interior. The sign of the
// incident cosine is ignored. Invalid boundary data returns the start values
// with `valid` false.
TARN_HOST_DEVICE inline DielectricBoundaryEvaluation evaluate_dielectric_water_boundary(
    const DielectricWaterBoundaryDataV1& boundary, float incident_cosine, bool entering) {
    DielectricBoundaryEvaluation out;
    if (!dielectric_water_boundary_valid(boundary) || !std::isfinite(incident_cosine)) return out;
    const float n_ext = boundary.exterior_refractive_index;
    const float n_int = boundary.interior_refractive_index;

    const float n_i = entering ? n_ext : n_int;
    const float n_t = entering ? n_int : n_ext;
    const float eta = n_i / n_t;
    out.relative_index = eta;
    const float cos_i = std::min(std::fabs(incident_cosine), 1.0f);
    const float sin2t = (1.0f - cos_i * cos_i) * eta * eta;
    if (sin2t >= 1.0f) {
        out.total_internal_reflection = true;
        out.reflectance = 1.0f;
        out.transmittance = 0.0f;
        out.next_region_id = entering ? boundary.exterior_region_id : boundary.interior_region_id;
    } else {
        const float cos_t = std::sqrt(1.0f - sin2t);
        out.transmitted_cosine = cos_t;
        const float r_s = (n_i * cos_i - n_t * cos_t) / std::max(std::fabs(n_i * cos_i + n_t * cos_t), 1e-20f);
        const float r_p = (n_t * cos_i - n_i * cos_t) / std::max(std::fabs(n_t * cos_i + n_i * cos_t), 1e-20f);
        out.reflectance = (r_s * r_s + r_p * r_p) * 0.5f;
        out.transmittance = 1.0f - out.reflectance;
        out.next_region_id = entering ? boundary.interior_region_id : boundary.exterior_region_id;
    }
    out.valid = true;
    return out;
}

}  // namespace tarn::water_lidar
