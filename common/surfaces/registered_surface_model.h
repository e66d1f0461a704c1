#pragma once
// The four built-in registered surface models (lambertian reflector, diffuse
// transmitter, RPV and rough water) evaluated for a pair of directions in the
// local shading frame. Every value is a BRDF (or, below the surface, a BTDF)
// in 1/sr, so the renderers can weight all four alike. Pure, never throw,
// allocate nothing.

#include <cstdint>

#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"
#include "common/materials/registered_surface_ids.h"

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

// Names a model by its 32-bit identifier (the FNV-1a hash of its key).
struct RegisteredSurfaceAdapter {
    std::uint32_t model_id = kNoSurfaceModelId;
};

// The RPV and water models, out of line.
float rpv_surface_value(const transport::SurfaceEvaluationContext& context);
float water_surface_value(const transport::SurfaceEvaluationContext& context);

// The model's value for (wo, wi); 0 when `valid` is clear, for directions the
// model does not serve and for an unknown identifier. Inline with the two
// simplest models: every path vertex evaluates one, often per band.
inline float registered_surface_evaluate(RegisteredSurfaceAdapter model,
                                         const transport::SurfaceEvaluationContext& c) {
    if (!c.valid) return 0.0f;
    switch (model.model_id) {
        case kSurfaceLambertianId:
            return (c.wo.z > 0.0f && c.wi.z > 0.0f) ? c.parameters[0] * kInvPi : 0.0f;
        case kSurfaceDiffuseTransmitterId:
            if (!(c.wo.z > 0.0f)) return 0.0f;
            if (c.wi.z > 0.0f) return (c.is_back_face ? c.parameters[1] : c.parameters[0]) * kInvPi;
            return c.parameters[2] * kInvPi;
        case kSurfaceRpvId: return rpv_surface_value(c);
        case kSurfaceWaterId: return water_surface_value(c);
        default: return 0.0f;
    }
}

}  // namespace tarn::surface
