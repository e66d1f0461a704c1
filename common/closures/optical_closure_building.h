#pragma once
// Closures from already evaluated parameters, with the range and energy
// checks every path shares (field tables or a material's direct parameters).
// Each returns the invalid closure when a check fails.

#include <algorithm>
#include <cmath>

#include "common/closures/optical_closure.h"
#include "common/device/host_device.h"
#include "common/materials/material_records.h"

namespace tarn {

namespace closure_building_detail {

// Written as positive tests so that NaN fails every one of them.
TARN_HOST_DEVICE inline bool unit_interval(float v) { return v >= 0.0f && v <= 1.0f; }

TARN_HOST_DEVICE inline bool finite(float v) { return std::isfinite(v); }

}  // namespace closure_building_detail

// R, Rb and T each in [0, 1]. When R + T or Rb + T exceeds 1, Rescale divides
// all three by the larger sum and Reject (or any other policy) refuses.
TARN_HOST_DEVICE inline OpticalClosure make_diffuse_closure(float reflectance, float back_reflectance, float transmittance,
                                    EnergyPolicy policy, bool is_back_face) {
    float r = reflectance;
    float rb = back_reflectance;
    float t = transmittance;
    if (!closure_building_detail::unit_interval(r) || !closure_building_detail::unit_interval(rb) || !closure_building_detail::unit_interval(t)) return invalid_optical_closure();
    const float excess = std::max(r + t, rb + t);
    if (excess > 1.0f) {
        if (policy != EnergyPolicy::Rescale) return invalid_optical_closure();
        r /= excess;
        rb /= excess;
        t /= excess;
    }
    OpticalClosure c;
    c.reflectance_front = r;
    c.reflectance_back = rb;
    c.transmittance = t;
    c.reflectance = is_back_face ? rb : r;
    c.absorptance = 1.0f - c.reflectance - t;
    c.kind = kClosureDiffuse;
    c.valid = true;
    return c;
}

// rho0 and rho_c in [0, 1], k in [0, 2], theta strictly inside (-1, 1).
TARN_HOST_DEVICE inline OpticalClosure make_rpv_closure(float rho0, float k, float theta, float rho_c) {
    if (!closure_building_detail::unit_interval(rho0) || !(k >= 0.0f && k <= 2.0f) || !(theta > -1.0f && theta < 1.0f) ||
        !closure_building_detail::unit_interval(rho_c)) {
        return invalid_optical_closure();
    }
    OpticalClosure c;
    c.reflectance_front = rho0;
    c.reflectance_back = rho0;
    c.reflectance = rho0;
    c.absorptance = 1.0f - rho0;
    c.rpv_rho0 = rho0;
    c.rpv_k = k;
    c.rpv_theta = theta;
    c.rpv_rho_c = rho_c;
    c.kind = kClosureRpv;
    c.valid = true;
    return c;
}

struct WaterSurfaceParameters {
    float diffuse_reflectance = 0.0f;      // [0, 1]
    float slope_variance_upwind = 0.0f;    // > 0
    float slope_variance_crosswind = 0.0f; // > 0
    float wind_azimuth_deg = 0.0f;         // [0, 360)
    float refractive_index = 0.0f;         // (1, 2)
};

TARN_HOST_DEVICE inline OpticalClosure make_water_closure(const WaterSurfaceParameters& w) {
    const bool ok = closure_building_detail::unit_interval(w.diffuse_reflectance) && closure_building_detail::finite(w.slope_variance_upwind) &&
                    w.slope_variance_upwind > 0.0f && closure_building_detail::finite(w.slope_variance_crosswind) &&
                    w.slope_variance_crosswind > 0.0f && w.wind_azimuth_deg >= 0.0f && w.wind_azimuth_deg < 360.0f &&
                    w.refractive_index > 1.0f && w.refractive_index < 2.0f;
    if (!ok) return invalid_optical_closure();
    OpticalClosure c;
    c.reflectance_front = w.diffuse_reflectance;
    c.reflectance_back = w.diffuse_reflectance;
    c.reflectance = w.diffuse_reflectance;
    c.absorptance = 1.0f - w.diffuse_reflectance;
    c.water_diffuse_reflectance = w.diffuse_reflectance;
    c.water_slope_variance_upwind = w.slope_variance_upwind;
    c.water_slope_variance_crosswind = w.slope_variance_crosswind;
    c.water_wind_azimuth_deg = w.wind_azimuth_deg;
    c.refractive_index = w.refractive_index;
    c.kind = kClosureWater;
    c.valid = true;
    return c;
}

}  // namespace tarn
