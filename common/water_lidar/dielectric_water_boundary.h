#pragma once
// The flat air-water boundary of the bathymetric LiDAR model: unpolarised
// Fresnel reflectance and refraction in either direction.

#include <cstdint>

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
bool dielectric_water_boundary_valid(const DielectricWaterBoundaryDataV1& boundary);

// `entering` true: from the exterior into the interior. The sign of the
// incident cosine is ignored. Invalid boundary data returns the start values
// with `valid` false.
DielectricBoundaryEvaluation evaluate_dielectric_water_boundary(const DielectricWaterBoundaryDataV1& boundary,
                                                                float incident_cosine, bool entering);

}  // namespace tarn::water_lidar
