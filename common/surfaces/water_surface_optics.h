#pragma once
// Optics of the rough air-water surface model: smooth-interface Fresnel
// reflectance, the anisotropic Gaussian slope distribution of the facets and
// its Smith masking. Shared by the model's evaluation and its sampler; pure,
// never throw, allocate nothing.

#include "common/geometry/vector_types.h"

namespace tarn::surface {

// Unpolarised Fresnel reflectance of a smooth interface from air into a
// medium of index `n` (raised to at least 1.000001). The sign of `cos_theta`
// is ignored; 1 at grazing incidence.
float water_fresnel_unpolarized(float cos_theta, float n);

// Smith masking of one local direction (z along the normal) for Gaussian
// slopes with variances along and across the wind axis `wind` (a tangent-plane
// vector, any length; (1, 0) when it is degenerate). Uses a rational
// approximation, no error function. 0 below the horizon, 1 along the normal.
float water_smith_G1(const float3& direction, float slope_variance_upwind, float slope_variance_crosswind,
                     const float2& wind);

// Density of facet normals per projected area, D(h) = P(slopes) / h.z^4, for
// a unit half vector `h` with h.z > 0. 0 unless both variances are positive,
// which turns the specular term off.
float water_slope_distribution(const float3& h, float slope_variance_upwind, float slope_variance_crosswind,
                               const float2& wind);

// The wind axis normalised, or (1, 0) when its squared length is <= 1e-12.
float2 water_wind_axis(const float2& wind);

// The up-wind axis in the tangent frame (s, t) that coordinate_system builds
// around a hit's geometric normal: the world vector (sin phi, -cos phi, 0) of
// the wind azimuth phi (degrees), expressed as (s . w, t . w).
float2 water_wind_tangent_direction(float wind_azimuth_deg, const float3& s, const float3& t);

}  // namespace tarn::surface
