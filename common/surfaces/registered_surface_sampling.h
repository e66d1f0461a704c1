#pragma once
// Direction sampling of the four registered surface models, given the
// model's already evaluated parameters: the lambertian and RPV models by the
// cosine, the diffuse transmitter by a reflection-or-transmission choice, and
// the water model by a mixture of a cosine lobe and its facet slope
// distribution. The density is per unit solid angle and is exactly the
// density of the drawn direction, so f |cos| / pdf is an unbiased weight.
// Pure, never throws, allocates nothing.

#include <algorithm>
#include <cmath>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/surfaces/registered_surface_model.h"
#include "common/surfaces/water_surface_optics.h"

namespace tarn::surface {

namespace water_sampling_detail {

using sampling::normalize;
using transport::SurfaceEvaluationContext;

// Density of reaching wi through a facet normal drawn with density D(m) m.z:
// the half-vector Jacobian 1 / (4 |wi . h|).
TARN_HOST_DEVICE inline float water_specular_pdf(const SurfaceEvaluationContext& c, const float3& wi) {
    const float var_up = c.parameters[2], var_cross = c.parameters[3];
    if (!(c.wo.z > 0.0f) || !(var_up > 0.0f && var_cross > 0.0f)) return 0.0f;
    const float3 sum = c.wo + wi;
    if (dot(sum, sum) <= 1e-16f) return 0.0f;
    const float3 h = normalize(sum);
    const float wi_h = std::fabs(dot(wi, h));
    if (!(h.z > 0.0f) || wi_h <= 1e-12f || !(dot(c.wo, h) > 0.0f)) return 0.0f;
    return surface::water_slope_distribution(h, var_up, var_cross, c.tangent_direction) * h.z / (4.0f * wi_h);
}

}  // namespace water_sampling_detail

struct SurfaceDirectionSample {
    float3 wi{0.0f, 0.0f, 1.0f};  // local shading frame, same as wo
    float pdf = 0.0f;             // 0: no usable direction; the caller decides what follows
};

namespace detail {

// Every density that is not positive (including NaN) is reported as 0.
TARN_HOST_DEVICE inline SurfaceDirectionSample direction_sample(const float3& wi, float pdf) { return {wi, pdf > 0.0f ? pdf : 0.0f}; }

TARN_HOST_DEVICE inline SurfaceDirectionSample sample_cosine_lobe(float u1, float u2) {
    const float3 wi = sampling::sample_cosine_hemisphere(u1, u2);
    return direction_sample(wi, std::max(wi.z, 0.0f) * kInvPi);
}

TARN_HOST_DEVICE inline SurfaceDirectionSample sample_diffuse_transmitter(const transport::SurfaceEvaluationContext& c, float u1,
                                                         float u2, float u3) {
    const float reflectance = c.is_back_face ? c.parameters[1] : c.parameters[0];
    const float transmittance = c.parameters[2];
    if (reflectance + transmittance < 1e-8f) return {{0.0f, 0.0f, 1.0f}, 1.0f};
    const float p = reflectance / (reflectance + transmittance);
    const float3 d = sampling::sample_cosine_hemisphere(u2, u3);
    const float cosine_density = std::max(d.z, 0.0f) * kInvPi;
    if (u1 < p) return direction_sample(d, p * cosine_density);
    return direction_sample({d.x, d.y, -d.z}, (1.0f - p) * cosine_density);
}

}  // namespace detail

// The water model's sampler: a cosine lobe or a facet of its slope
// distribution.
TARN_HOST_DEVICE inline SurfaceDirectionSample sample_water_surface(const transport::SurfaceEvaluationContext& c, float u1, float u2, float u3) {
    if (c.is_back_face) return {{0.0f, 0.0f, 1.0f}, 0.0f};
    const float d = c.parameters[0], n = c.parameters[1];
    const float var_up = c.parameters[2], var_cross = c.parameters[3];

    // Diffuse lobe weight from its share of the normal-incidence reflectance,
    // kept inside [0.05, 0.95] so neither lobe is starved.
    float pd = 0.0f;
    if (d > 0.0f) {
        const float f0 = surface::water_fresnel_unpolarized(1.0f, n);
        pd = std::min(std::max(d / std::max(f0 + d, 1e-8f), 0.05f), 0.95f);
    }

    float3 wi;
    if (u1 < pd) {
        wi = sampling::sample_cosine_hemisphere(u2, u3);
        if (!(wi.z > 0.0f)) return {wi, 0.0f};
    } else {
        // Gaussian slopes by the Box-Muller radius, in the wind frame, turned
        // into the tangent frame and lifted to a facet normal.
        const float rho = std::sqrt(-std::log(std::max(1.0f - std::min(std::max(u2, 0.0f), 0.99999988f), 1e-12f)));
        const float alpha = kTwoPi * u3;
        const float s_up = std::sqrt(2.0f * var_up) * rho * std::cos(alpha);
        const float s_cross = std::sqrt(2.0f * var_cross) * rho * std::sin(alpha);
        const float2 u = surface::water_wind_axis(c.tangent_direction);
        const float sx = u.x * s_up - u.y * s_cross;
        const float sy = u.y * s_up + u.x * s_cross;
        const float3 m = sampling::normalize(sx, sy, 1.0f);
        const float cm = dot(c.wo, m);
        if (!(cm > 0.0f)) return {{0.0f, 0.0f, 1.0f}, 0.0f};
        wi = {2.0f * cm * m.x - c.wo.x, 2.0f * cm * m.y - c.wo.y, 2.0f * cm * m.z - c.wo.z};
        if (!(wi.z > 0.0f)) return {wi, 0.0f};
        wi = sampling::normalize(wi);
    }
    const float pdf = (1.0f - pd) * water_sampling_detail::water_specular_pdf(c, wi) + pd * std::max(wi.z, 0.0f) * kInvPi;
    return detail::direction_sample(wi, pdf);
}

// Reads `parameters`, `tangent_direction`, `wo` and `is_back_face` of the
// context (not `wi`); an invalid context or an unknown model gives
// ((0, 0, 1), 0). u1, u2, u3 are uniforms in [0, 1). Inline but for water:
// every scattering event samples one.
TARN_HOST_DEVICE inline SurfaceDirectionSample sample_registered_surface(RegisteredSurfaceAdapter model,
                                                        const transport::SurfaceEvaluationContext& context, float u1,
                                                        float u2, float u3) {
    if (!context.valid) return {};
    switch (model.model_id) {
        case kSurfaceLambertianId:
        case kSurfaceRpvId: return detail::sample_cosine_lobe(u1, u2);
        case kSurfaceDiffuseTransmitterId: return detail::sample_diffuse_transmitter(context, u1, u2, u3);
        case kSurfaceWaterId: return sample_water_surface(context, u1, u2, u3);
        default: return {};
    }
}

}  // namespace tarn::surface
