#pragma once
// The optical properties of one material at one shading point and band.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/materials/material_records.h"

namespace tarn {

// Refractive index reported by every closure that is not a water closure.
inline constexpr float kDefaultRefractiveIndex = 1.34f;

struct OpticalClosure {
    float reflectance_front = 0.0f;
    float reflectance_back = 0.0f;
    float transmittance = 0.0f;
    float reflectance = 0.0f;  // of the side that was hit
    float absorptance = 0.0f;  // 1 - reflectance - transmittance
    float rpv_rho0 = 0.0f;
    float rpv_k = 0.0f;
    float rpv_theta = 0.0f;
    float rpv_rho_c = 0.0f;
    float water_diffuse_reflectance = 0.0f;
    float water_slope_variance_upwind = 0.0f;
    float water_slope_variance_crosswind = 0.0f;
    float water_wind_azimuth_deg = 0.0f;
    float refractive_index = kDefaultRefractiveIndex;
    std::int32_t kind = kClosureDiffuse;  // kClosureDiffuse, kClosureRpv or kClosureWater
    bool valid = false;
};

// Default-constructed, a closure is the invalid closure.
TARN_HOST_DEVICE constexpr OpticalClosure invalid_optical_closure() { return OpticalClosure{}; }

}  // namespace tarn
