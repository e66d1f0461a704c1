#pragma once
// Closures from already evaluated parameters, with the range and energy
// checks every path shares (field tables or a material's direct parameters).
// Each returns the invalid closure when a check fails.

#include "common/closures/optical_closure.h"
#include "common/materials/material_records.h"

namespace tarn {

// R, Rb and T each in [0, 1]. When R + T or Rb + T exceeds 1, Rescale divides
// all three by the larger sum and Reject (or any other policy) refuses.
OpticalClosure make_diffuse_closure(float reflectance, float back_reflectance, float transmittance,
                                    EnergyPolicy policy, bool is_back_face);

// rho0 and rho_c in [0, 1], k in [0, 2], theta strictly inside (-1, 1).
OpticalClosure make_rpv_closure(float rho0, float k, float theta, float rho_c);

struct WaterSurfaceParameters {
    float diffuse_reflectance = 0.0f;      // [0, 1]
    float slope_variance_upwind = 0.0f;    // > 0
    float slope_variance_crosswind = 0.0f; // > 0
    float wind_azimuth_deg = 0.0f;         // [0, 360)
    float refractive_index = 0.0f;         // (1, 2)
};

OpticalClosure make_water_closure(const WaterSurfaceParameters& water);

}  // namespace tarn
