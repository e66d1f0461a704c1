/*
 * Optics of a wind-roughened water surface: Fresnel reflectance, shadowing and the density of
 * facet slopes, shared by the water model's evaluation and its sampler. Slopes are Gaussian with
 * separate variances along and across the wind. Both slope functions normalise the wind vector
 * themselves, so callers may pass it at any length.
 */
#include "common/surfaces/water_surface_optics.h"

#include <cmath>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"

namespace tarn::surface {

float water_fresnel_unpolarized(float cos_theta, float n) {
    // fmin/fmax: a NaN cosine counts as grazing, a NaN index as the smallest one.
    const float c = std::fmin(std::fmax(std::fabs(cos_theta), 0.0f), 1.0f);
    // Keeping the index above 1 keeps sin2_t below 1, so total internal reflection cannot occur.
    // At c = 1 and n = 1.33, rs and rp are -/+0.1416 and the result is about 0.020.
    const float eta = std::fmax(n, 1.000001f);
    const float sin2_t = std::fmax(1.0f - c * c, 0.0f) / (eta * eta);
    const float cos_t = std::sqrt(std::fmax(1.0f - sin2_t, 0.0f));
    const float rs = (c - eta * cos_t) / std::fmax(std::fabs(c + eta * cos_t), 1e-12f);
    const float rp = (eta * c - cos_t) / std::fmax(std::fabs(eta * c + cos_t), 1e-12f);
    return 0.5f * (rs * rs + rp * rp);
}

float2 water_wind_axis(const float2& wind) {
    const float len2 = wind.x * wind.x + wind.y * wind.y;
    // The negated test also sends NaN here.
    if (!(len2 > 1e-12f)) return {1.0f, 0.0f};
    const float inv = 1.0f / std::sqrt(len2);
    return {wind.x * inv, wind.y * inv};
}

float water_smith_G1(const float3& direction, float slope_variance_upwind, float slope_variance_crosswind,
                     const float2& wind) {
    if (!(direction.z > 0.0f)) return 0.0f;
    const float s2 = std::fmax(direction.x * direction.x + direction.y * direction.y, 0.0f);
    // A vertical direction has no azimuth; this avoids dividing by s = 0.
    if (s2 <= 1e-14f) return 1.0f;
    const float s = std::sqrt(s2);
    const float tan_theta = s / direction.z;
    const float cos_phi = direction.x / s, sin_phi = direction.y / s;
    const float2 u = water_wind_axis(wind);
    const float c_up = cos_phi * u.x + sin_phi * u.y;
    const float c_cross = -u.y * cos_phi + u.x * sin_phi;
    // Slope spread seen along the direction's azimuth.
    const float sigma =
        std::sqrt(2.0f * (slope_variance_upwind * c_up * c_up + slope_variance_crosswind * c_cross * c_cross));
    // With both variances 0.02, sigma is 0.2: tan_theta = 1 gives a = 5 and no shadowing,
    // tan_theta = 5 gives a = 1 and about 0.977.
    const float a = 1.0f / std::fmax(sigma * tan_theta, 1e-12f);
    if (a >= 1.6f) return 1.0f;
    return (3.535f * a + 2.181f * a * a) / (1.0f + 2.276f * a + 2.577f * a * a);
}

float water_slope_distribution(const float3& h, float slope_variance_upwind, float slope_variance_crosswind,
                               const float2& wind) {
    if (!(slope_variance_upwind > 0.0f && slope_variance_crosswind > 0.0f)) return 0.0f;
    const float2 u = water_wind_axis(wind);
    // Callers must ensure h.z > 0.
    const float sx = h.x / h.z, sy = h.y / h.z;
    const float s_up = u.x * sx + u.y * sy;
    const float s_cross = -u.y * sx + u.x * sy;
    const float hz2 = h.z * h.z;
    // The h.z^4 converts slope density to facet-normal density, so D h.z integrates to one over
    // solid angle, as water_specular_pdf requires.
    const float norm =
        std::fmax(2.0f * kPi * std::sqrt(slope_variance_upwind * slope_variance_crosswind) * hz2 * hz2, 1e-20f);
    return std::exp(-0.5f * (s_up * s_up / slope_variance_upwind + s_cross * s_cross / slope_variance_crosswind)) /
           norm;
}

float2 water_wind_tangent_direction(float wind_azimuth_deg, const float3& s, const float3& t) {
    const float phi = wind_azimuth_deg * kRadiansPerDegree;
    // Azimuth 0 gives (0, -1, 0), 90 gives (1, 0, 0).
    const float3 w{std::sin(phi), -std::cos(phi), 0.0f};
    return {dot(s, w), dot(t, w)};
}

}  // namespace tarn::surface
