#pragma once
// The four built-in registered surface models (lambertian reflector, diffuse
// transmitter, RPV and rough water) evaluated for a pair of directions in the
// local shading frame. Every value is a BRDF (or, below the surface, a BTDF)
// in 1/sr, so the renderers can weight all four alike. Pure, never throw,
// allocate nothing.

#include <cstdint>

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

// The model's value for (wo, wi); 0 when `valid` is clear, for directions the
// model does not serve and for an unknown identifier.
float registered_surface_evaluate(RegisteredSurfaceAdapter model, const transport::SurfaceEvaluationContext& context);

}  // namespace tarn::surface
