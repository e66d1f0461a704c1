#pragma once
// The four built-in registered surface models (lambertian reflector, diffuse
// transmitter, RPV and rough water) evaluated for a pair of directions in the
// local shading frame. Every value is a BRDF (or, below the surface, a BTDF)
// in 1/sr, so the renderers can weight all four alike. Pure, never throw,
// allocate nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/geometry/vector_types.h"
#include "common/materials/registered_surface_ids.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/surfaces/water_surface_optics.h"

namespace tarn::transport {

// What a model is evaluated with. The parameters are already evaluated at the
// shading point by the caller (from the material's closure):
//   lambertian           (reflectance_front, 0, 0, 0)
//   diffuse transmitter  (reflectance_front, reflectance_back, transmittance, 0)
//   RPV                  (rho0, k, theta, rho_c)
//   water                (diffuse reflectance, refractive index,
//                         up-wind slope variance, cross-wind slope variance)
struct SurfaceEvaluationContext {
    float parameters[4] = {};
    float2 tangent_direction{1.0f, 0.0f};  // water: up-wind axis in the tangent frame
    bool valid = false;                    // the closure behind the parameters was valid
    float3 wo{};  // toward the previous vertex or the viewer; z along the normal of the side hit
    float3 wi{};  // toward the light or the next vertex; z <= 0 means transmission
    bool is_back_face = false;
};

}  // namespace tarn::transport

namespace tarn::surface {

namespace rpv_detail {

// tan of the zenith angle for cosine mu, with the sine from mu.
TARN_HOST_DEVICE inline float rpv_tan(float mu, float sin_theta) {
    return std::fabs(mu) < 1e-6f ? 0.0f : sin_theta / mu;
}

}  // namespace rpv_detail

// Names a model by its 32-bit identifier (the FNV-1a hash of its key).
struct RegisteredSurfaceAdapter {
    std::uint32_t model_id = kNoSurfaceModelId;
};

// The RPV and water models.
// The RPV reflectance factor (Minnaert term, Henyey-Greenstein phase term and
// hot-spot term) turned into a BRDF by the 1/pi that maps a reflectance factor
// to a BRDF; without it a lambertian-equivalent RPV would reflect pi times
// the energy it receives.
TARN_HOST_DEVICE inline float rpv_surface_value(const transport::SurfaceEvaluationContext& c) {
    const float mu_o = c.wo.z, mu_i = c.wi.z;
    if (!(mu_o > 0.0f && mu_i > 0.0f)) return 0.0f;
    const float rho0 = c.parameters[0], k = c.parameters[1], theta = c.parameters[2], rho_c = c.parameters[3];

    const float m = std::pow(mu_o, k - 1.0f) * std::pow(mu_i, k - 1.0f);

    const float cos_g = dot(c.wo, c.wi);
    const float r = 1.0f + theta * theta + 2.0f * theta * cos_g;
    const float f = (1.0f - theta * theta) / (r * std::sqrt(std::max(r, 1e-6f)));

    const float sin_o = std::sqrt(std::max(1.0f - mu_o * mu_o, 0.0f));
    const float sin_i = std::sqrt(std::max(1.0f - mu_i * mu_i, 0.0f));
    const float tan_o = rpv_detail::rpv_tan(mu_o, sin_o), tan_i = rpv_detail::rpv_tan(mu_i, sin_i);
    float cos_phi = 0.0f;
    if (sin_o > 1e-6f && sin_i > 1e-6f) {
        cos_phi = std::clamp((c.wo.x / sin_o) * (c.wi.x / sin_i) + (c.wo.y / sin_o) * (c.wi.y / sin_i), -1.0f, 1.0f);
    }
    const float g = std::sqrt(std::max(tan_o * tan_o + tan_i * tan_i - 2.0f * tan_o * tan_i * cos_phi, 0.0f));

    // std::max(0, NaN) is 0: a degenerate input never leaks a NaN.
    return std::max(0.0f, rho0 * m * f * (1.0f + (1.0f - rho_c) / (1.0f + g))) * kInvPi;
}
TARN_HOST_DEVICE inline float water_surface_value(const transport::SurfaceEvaluationContext& c) {
    const float mu_o = c.wo.z, mu_i = c.wi.z;
    if (c.is_back_face || !(mu_o > 0.0f && mu_i > 0.0f)) return 0.0f;
    const float d = c.parameters[0], n = c.parameters[1];
    const float var_up = c.parameters[2], var_cross = c.parameters[3];

    const float diffuse = std::max(d, 0.0f) * kInvPi;
    const float3 sum = c.wo + c.wi;
    if (dot(sum, sum) <= 1e-16f) return diffuse;
    const float3 h = sampling::normalize(sum);
    const float wo_h = dot(c.wo, h);
    if (!(h.z > 0.0f) || !(wo_h > 0.0f)) return diffuse;

    const float d_h = surface::water_slope_distribution(h, var_up, var_cross, c.tangent_direction);
    if (d_h == 0.0f) return diffuse;  // specular term off (no slope variance) or negligible
    const float fresnel = surface::water_fresnel_unpolarized(wo_h, n);
    const float g = surface::water_smith_G1(c.wo, var_up, var_cross, c.tangent_direction) *
                    surface::water_smith_G1(c.wi, var_up, var_cross, c.tangent_direction);
    return diffuse + g * fresnel * d_h / std::max(4.0f * mu_o * mu_i, 1e-12f);
}

// The value of the two simplest models (lambertian reflector, diffuse
// transmitter) with `parameters`, for directions whose local z are wo_z and
// wi_z, into `value`; false for any other model. Needs only those two
// cosines, so a caller holding the parameters asks it without filling a
// context.
TARN_HOST_DEVICE inline bool simple_surface_value(std::uint32_t model_id, const float* parameters, bool is_back_face,
                                                  float wo_z, float wi_z, float& value) {
    switch (model_id) {
        case kSurfaceLambertianId:
            value = (wo_z > 0.0f && wi_z > 0.0f) ? parameters[0] * kInvPi : 0.0f;
            return true;
        case kSurfaceDiffuseTransmitterId:
            if (!(wo_z > 0.0f)) value = 0.0f;
            else if (wi_z > 0.0f) value = (is_back_face ? parameters[1] : parameters[0]) * kInvPi;
            else value = parameters[2] * kInvPi;
            return true;
        default: return false;
    }
}

// The model's value for (wo, wi); 0 when `valid` is clear, for directions the
// model does not serve and for an unknown identifier. Inline with the two
// simplest models: every path vertex evaluates one, often per band.
TARN_HOST_DEVICE inline float registered_surface_evaluate(RegisteredSurfaceAdapter model,
                                                          const transport::SurfaceEvaluationContext& c) {
    if (!c.valid) return 0.0f;
    float value;
    if (simple_surface_value(model.model_id, c.parameters, c.is_back_face, c.wo.z, c.wi.z, value)) return value;
    switch (model.model_id) {
        case kSurfaceRpvId: return rpv_surface_value(c);
        case kSurfaceWaterId: return water_surface_value(c);
        default: return 0.0f;
    }
}

}  // namespace tarn::surface
