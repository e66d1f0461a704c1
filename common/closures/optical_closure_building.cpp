/*
 * Turns plain parameter values into diffuse, RPV or water closures. Each maker tests its ranges
 * first and fills a closure only once they pass, setting valid last, so a refused input never
 * leaves a partly filled result. Fields that a kind does not use keep their defaults.
 */
#include "common/closures/optical_closure_building.h"

#include <algorithm>
#include <cmath>

namespace tarn {
namespace {

// Written as positive tests so that NaN fails every one of them.
bool unit_interval(float v) { return v >= 0.0f && v <= 1.0f; }
bool finite(float v) { return std::isfinite(v); }

}  // namespace

OpticalClosure make_diffuse_closure(float reflectance, float back_reflectance, float transmittance,
                                    EnergyPolicy policy, bool is_back_face) {
    float r = reflectance;
    float rb = back_reflectance;
    float t = transmittance;
    if (!unit_interval(r) || !unit_interval(rb) || !unit_interval(t)) return invalid_optical_closure();
    // Both sides share one transmittance, so the side with the larger reflectance decides whether
    // energy is exceeded.
    const float excess = std::max(r + t, rb + t);
    if (excess > 1.0f) {
        if (policy != EnergyPolicy::Rescale) return invalid_optical_closure();
        // One common divisor keeps the ratios between the three. For r 0.6, rb 0.2 and t 0.6 the
        // excess is 1.2, giving 0.5, about 0.167 and 0.5: the front then absorbs nothing and the
        // back about 0.333.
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

OpticalClosure make_rpv_closure(float rho0, float k, float theta, float rho_c) {
    // The ranges are negated as a whole because NaN would slip through a test such as k < 0 || k >
    // 2.
    if (!unit_interval(rho0) || !(k >= 0.0f && k <= 2.0f) || !(theta > -1.0f && theta < 1.0f) ||
        !unit_interval(rho_c)) {
        return invalid_optical_closure();
    }
    OpticalClosure c;
    c.reflectance_front = rho0;
    c.reflectance_back = rho0;
    c.reflectance = rho0;
    // Transmittance stays at its default 0, so what is not reflected is absorbed.
    c.absorptance = 1.0f - rho0;
    c.rpv_rho0 = rho0;
    c.rpv_k = k;
    c.rpv_theta = theta;
    c.rpv_rho_c = rho_c;
    c.kind = kClosureRpv;
    c.valid = true;
    return c;
}

OpticalClosure make_water_closure(const WaterSurfaceParameters& w) {
    // The variances have no upper bound, so they need the finite test to refuse infinity; the
    // two-sided ranges of the other values already do that.
    const bool ok = unit_interval(w.diffuse_reflectance) && finite(w.slope_variance_upwind) &&
                    w.slope_variance_upwind > 0.0f && finite(w.slope_variance_crosswind) &&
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
