#pragma once
// Optics of the rough air-water surface model: smooth-interface Fresnel
// reflectance, the anisotropic Gaussian slope distribution of the facets and
// its Smith masking. Shared by the model's evaluation and its sampler; pure,
// never throw, allocate nothing.

#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"

namespace tarn::surface {

// Unpolarised Fresnel reflectance of a smooth interface from air into a
// medium of index `n` (raised to at least 1.000001). The sign of `cos_theta`
// is ignored; 1 at grazing incidence.
TARN_HOST_DEVICE inline float water_fresnel_unpolarized(float cos_theta, float n) {
    // fmin/fmax: a NaN cosine counts as grazing, a NaN index as the smallest one.
    const float c = std::fmin(std::fmax(std::fabs(cos_theta), 0.0f), 1.0f);
    const float eta = std::fmax(n, 1.000001f);
    const float sin2_t = std::fmax(1.0f - c * c, 0.0f) / (eta * eta);
    const float cos_t = std::sqrt(std::fmax(1.0f - sin2_t, 0.0f));
    const float rs = (c - eta * cos_t) / std::fmax(std::fabs(c + eta * cos_t), 1e-12f);
    const float rp = (eta * c - cos_t) / std::fmax(std::fabs(eta * c + cos_t), 1e-12f);
    return 0.5f * (rs * rs + rp * rp);
}

// The wind axis normalised, or (1, 0) when its squared length is <= 1e-12.
TARN_HOST_DEVICE inline float2 water_wind_axis(const float2& wind) {
    const float len2 = wind.x * wind.x + wind.y * wind.y;
    if (!(len2 > 1e-12f)) return {1.0f, 0.0f};
    const float inv = 1.0f / std::sqrt(len2);
    return {wind.x * inv, wind.y * inv};
}

// Smith masking of one local direction (z along the normal) for Gaussian
// slopes with variances along and across the wind axis `wind` (a tangent-plane
// vector, any length; (1, 0) when it is degenerate). Uses a rational
// approximation, no error function. 0 below the horizon, 1 along the normal.
TARN_HOST_DEVICE inline float water_smith_G1(const float3& direction, float slope_variance_upwind, float slope_variance_crosswind,
                     const float2& wind) {
    if (!(direction.z > 0.0f)) return 0.0f;
    const float s2 = std::fmax(direction.x * direction.x + direction.y * direction.y, 0.0f);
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
    const float a = 1.0f / std::fmax(sigma * tan_theta, 1e-12f);
    if (a >= 1.6f) return 1.0f;
    return (3.535f * a + 2.181f * a * a) / (1.0f + 2.276f * a + 2.577f * a * a);
}

// Density of facet normals per projected area, D(h) = P(slopes) / h.z^4, for
// a unit half vector `h` with h.z > 0. 0 unless both variances are positive,
// which turns the specular term off.
TARN_HOST_DEVICE inline float water_slope_distribution(const float3& h, float slope_variance_upwind, float slope_variance_crosswind,
                               const float2& wind) {
    if (!(slope_variance_upwind > 0.0f && slope_variance_crosswind > 0.0f)) return 0.0f;
    const float2 u = water_wind_axis(wind);
    const float sx = h.x / h.z, sy = h.y / h.z;
    const float s_up = u.x * sx + u.y * sy;
    const float s_cross = -u.y * sx + u.x * sy;
    const float hz2 = h.z * h.z;
    const float norm =
        std::fmax(2.0f * kPi * std::sqrt(slope_variance_upwind * slope_variance_crosswind) * hz2 * hz2, 1e-20f);
    return std::exp(-0.5f * (s_up * s_up / slope_variance_upwind + s_cross * s_cross / slope_variance_crosswind)) /
           norm;
}

// The up-wind axis in the tangent frame (s, t) that coordinate_system builds
// around a hit's geometric normal: the world vector (sin phi, -cos phi, 0) of
// the wind azimuth phi (degrees), expressed as (s . w, t . w).
TARN_HOST_DEVICE inline float2 water_wind_tangent_direction(float wind_azimuth_deg, const float3& s, const float3& t) {
    const float phi = wind_azimuth_deg * kRadiansPerDegree;
    const float3 w{std::sin(phi), -std::cos(phi), 0.0f};
    return {dot(s, w), dot(t, w)};
}

}  // namespace tarn::surface
