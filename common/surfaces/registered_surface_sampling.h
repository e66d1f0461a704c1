#pragma once
// Direction sampling of the four registered surface models, given the
// model's already evaluated parameters: the lambertian and RPV models by the
// cosine, the diffuse transmitter by a reflection-or-transmission choice, and
// the water model by a mixture of a cosine lobe and its facet slope
// distribution. The density is per unit solid angle and is exactly the
// density of the drawn direction, so f |cos| / pdf is an unbiased weight.
// Pure, never throws, allocates nothing.

#include "common/geometry/vector_types.h"
#include "common/surfaces/registered_surface_model.h"

namespace tarn::surface {

struct SurfaceDirectionSample {
    float3 wi{0.0f, 0.0f, 1.0f};  // local shading frame, same as wo
    float pdf = 0.0f;             // 0: no usable direction; the caller decides what follows
};

// Reads `parameters`, `tangent_direction`, `wo` and `is_back_face` of the
// context (not `wi`); an invalid context or an unknown model gives
// ((0, 0, 1), 0). u1, u2, u3 are uniforms in [0, 1).
SurfaceDirectionSample sample_registered_surface(RegisteredSurfaceAdapter model,
                                                 const transport::SurfaceEvaluationContext& context, float u1,
                                                 float u2, float u3);

}  // namespace tarn::surface
